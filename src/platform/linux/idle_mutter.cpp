// Stand-in until the source is written: the session never offers it.
#include "platform/linux/presence_sources.h"

namespace quorvel::platform {

std::unique_ptr<PresenceSource> make_mutter_idle_source(EnvLookup) {
    return nullptr;
}

}  // namespace quorvel::platform
