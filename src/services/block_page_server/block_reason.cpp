#include "services/block_page_server/block_reason.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"

namespace quorvel::services {

namespace {

constexpr int64_t kMinuteMs = 60'000;

std::string bare(std::string_view site) {
    std::string lower = to_lower_ascii(trim_unicode(site));
    if (std::string_view(lower).starts_with("www.")) lower.erase(0, 4);
    return lower;
}

}  // namespace

int64_t minutes_left(int64_t until_ms, int64_t now_ms) {
    const int64_t left = std::max<int64_t>(until_ms - now_ms, 0);
    return std::max<int64_t>((left + kMinuteMs - 1) / kMinuteMs, 1);
}

int64_t focus_ms_left(const domain::FocusBlock& block, int64_t now_ms) {
    // A paused phase keeps what it had left when it was paused.
    const int64_t at = block.paused_at_ms.value_or(now_ms);
    return block.phase_started_ms + block.paused_total_ms + block.phase_seconds * 1000 - at;
}

std::string lock_left_text(int64_t until_ms, int64_t now_ms) {
    if (until_ms - now_ms > 60 * kMinuteMs) {
        return fmt::format("Locked until {}", domain::lock_end_text(until_ms, now_ms));
    }
    return fmt::format("Locked \u00b7 {} min left", minutes_left(until_ms, now_ms));
}

Result<void> check_site_not_locked(const db::DbHandle& db, std::string_view domain,
                                   std::string_view done, int64_t now_ms) {
    QV_TRY(auto lock, domain::site_lock(db, domain, now_ms));
    if (!lock) return {};
    return AppError::permission_denied(
        fmt::format("{} is locked until {}. It can't be {} before then.", domain,
                    domain::lock_end_text(lock->until_ms, now_ms), done));
}

Result<BlockPageState> block_page_state(const db::DbHandle& db, std::string_view site,
                                        int64_t now_ms) {
    BlockPageState state;
    const std::string name = bare(site);
    if (name.empty()) return state;
    auto guard = db->lock();
    QV_TRY(auto block, domain::focus_block_now(*guard, now_ms));
    if (block && domain::blocking(*block) &&
        std::any_of(block->sites.begin(), block->sites.end(),
                    [&](const std::string& s) { return bare(s) == name; })) {
        state.focus = fmt::format("Blocked during your focus session, {} min left",
                                  minutes_left(now_ms + focus_ms_left(*block, now_ms), now_ms));
    }
    for (const std::string& candidate : {name, "www." + name}) {
        QV_TRY(auto lock, domain::site_lock(*guard, candidate, now_ms));
        if (!lock) continue;
        state.lock = lock_left_text(lock->until_ms, now_ms);
        break;
    }
    return state;
}

}  // namespace quorvel::services
