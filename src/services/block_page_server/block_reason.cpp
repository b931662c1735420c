#include "services/block_page_server/block_reason.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/domain.h"
#include "common/text.h"

namespace quorvel::services {

Result<BlockPageState> block_page_state(const db::DbHandle& db, std::string_view site,
                                        int64_t now_ms) {
    BlockPageState state;
    const std::string name = bare_site(site);
    if (name.empty()) return state;
    auto guard = db->lock();
    QV_TRY(auto block, domain::focus_block_now(*guard, now_ms));
    if (block && domain::blocking(*block) &&
        std::any_of(block->sites.begin(), block->sites.end(),
                    [&](const std::string& s) { return bare_site(s) == name; })) {
        state.focus = fmt::format(
            "Blocked during your focus session, {} min left",
            domain::minutes_left(now_ms + domain::focus_ms_left(*block, now_ms), now_ms));
    }
    QV_TRY(auto lock, domain::site_lock(*guard, name, now_ms));
    if (lock) state.lock = domain::lock_left_text(lock->until_ms, now_ms);
    return state;
}

}  // namespace quorvel::services
