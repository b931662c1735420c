// Stand-in until the source is written: the session never offers it.
#include "platform/linux/presence_sources.h"

namespace quorvel::platform {

std::unique_ptr<PresenceSource> make_ext_idle_notify_source(EnvLookup) {
    return nullptr;
}

std::unique_ptr<PresenceSource> make_kde_idle_source(EnvLookup) {
    return nullptr;
}

}  // namespace quorvel::platform
