#include "platform/linux/presence_sources.h"

namespace quorvel::platform {

const std::vector<std::string_view>& idle_source_names() {
    static const std::vector<std::string_view> names{"ext_idle_notify", "kde_idle", "mutter_idle",
                                                     "x11_screensaver"};
    return names;
}

const std::vector<std::string_view>& session_state_source_names() {
    static const std::vector<std::string_view> names{"logind", "screensaver"};
    return names;
}

std::unique_ptr<PresenceSource> make_presence_source(std::string_view name, EnvLookup env) {
    if (name == "ext_idle_notify") return make_ext_idle_notify_source(std::move(env));
    if (name == "kde_idle") return make_kde_idle_source(std::move(env));
    if (name == "mutter_idle") return make_mutter_idle_source(std::move(env));
    if (name == "x11_screensaver") return make_x11_screensaver_source(std::move(env));
    if (name == "logind") return make_logind_source(std::move(env));
    if (name == "screensaver") return make_screensaver_source(std::move(env));
    return nullptr;
}

}  // namespace quorvel::platform
