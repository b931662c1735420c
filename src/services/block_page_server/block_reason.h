// What the block page says of a site blocked beyond the user's own lists: the
// focus session's time left, and a lock's.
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

// What the block page says of `site` (as the page names it, any letter case,
// with or without "www."): the focus session's line while its focus phase
// lists the site, and the lock's line while the site is locked.
BlockPageState block_page_state(const domain::SiteLocks& locks, std::string_view site,
                                int64_t now_ms);

}  // namespace quorvel::services
