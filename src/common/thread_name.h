// The one call that names a thread as the system's tools show it. It sits in
// common, below the platform layer, because the timer service and the
// periodic threads name theirs too.
#pragma once

#include <string_view>

namespace quorvel {

// Names the calling thread; Linux keeps the first 15 characters.
void name_this_thread(std::string_view name);

}  // namespace quorvel
