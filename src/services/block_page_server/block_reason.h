// Why a site or program is blocked beyond the user's own lists, in the words
// the block page and the tray show: the focus session's time left, and a
// lock's. Minutes are rounded up: "1 min left" until the very end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/database.h"
#include "domain/focus_block/focus_block.h"
#include "services/block_page_server/request.h"

namespace quorvel::services {

// Whole minutes from `now_ms` to `until_ms`, rounded up; at least 1.
int64_t minutes_left(int64_t until_ms, int64_t now_ms);

// What is left of the session's focus phase, paused or not.
int64_t focus_ms_left(const domain::FocusBlock& block, int64_t now_ms);

// "Locked · N min left" within the hour, else "Locked until {t}".
std::string lock_left_text(int64_t until_ms, int64_t now_ms);

// PermissionDenied "{domain} is locked until {t}. It can't be {done} before
// then." while `domain` (as stored) is locked; `done` is "unblocked" or "removed".
Result<void> check_site_not_locked(const db::DbHandle& db, std::string_view domain,
                                   std::string_view done, int64_t now_ms);

// What the block page says of `site` (as the page names it, any letter case,
// with or without "www."): the focus session's line while its focus phase
// lists the site, and the lock's line while the site is locked.
Result<BlockPageState> block_page_state(const db::DbHandle& db, std::string_view site,
                                        int64_t now_ms);

}  // namespace quorvel::services
