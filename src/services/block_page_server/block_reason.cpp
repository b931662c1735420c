#include "services/block_page_server/block_reason.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"

namespace quorvel::services {

namespace {

std::string bare(std::string_view site) {
    std::string lower = to_lower_ascii(trim_unicode(site));
    if (std::string_view(lower).starts_with("www.")) lower.erase(0, 4);
    return lower;
}

}  // namespace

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
        state.focus = fmt::format(
            "Blocked during your focus session, {} min left",
            domain::minutes_left(now_ms + domain::focus_ms_left(*block, now_ms), now_ms));
    }
    for (const std::string& candidate : {name, "www." + name}) {
        QV_TRY(auto lock, domain::site_lock(*guard, candidate, now_ms));
        if (!lock) continue;
        state.lock = domain::lock_left_text(lock->until_ms, now_ms);
        break;
    }
    return state;
}

}  // namespace quorvel::services
