/*
 * Builds the block page's two reason lines for one site from the focus session and the site locks
 * at now_ms. Each line stays empty while its reason does not hold.
 */
#include "services/block_page_server/block_reason.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/domain.h"
#include "common/text.h"

namespace quorvel::services {

BlockPageState block_page_state(const domain::SiteLocks& locks, std::string_view site,
                                int64_t now_ms) {
    BlockPageState state;
    const std::string name = bare_site(site);
    // An empty name can match nothing, so the page gets no reason lines.
    if (name.empty()) return state;
    auto block = locks.stored ? domain::roll_forward(*locks.stored, now_ms) : std::nullopt;
    // The focus line appears only while the session is blocking and one of its sites has the same
    // bare name as the page's site.
    if (block && domain::blocking(*block) &&
        std::any_of(block->sites.begin(), block->sites.end(),
                    [&](const std::string& s) { return bare_site(s) == name; })) {
        state.focus = fmt::format(
            "Blocked during your focus session, {} min left",
            domain::minutes_left(now_ms + domain::focus_ms_left(*block, now_ms), now_ms));
    }
    if (auto lock = domain::site_lock(locks, name, now_ms))
        state.lock = domain::lock_left_text(lock->until_ms, now_ms);
    return state;
}

}  // namespace quorvel::services
