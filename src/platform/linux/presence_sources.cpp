/*
 * Keeps one fixed table of presence sources, built on first use, and answers every lookup from it.
 * The per-role name lists are filtered out of it once each, and a source is made by scanning it
 * for a name.
 */
#include "platform/linux/presence_sources.h"

namespace quorvel::platform {

const std::vector<PresenceSourceMaker>& presence_sources() {
    static const std::vector<PresenceSourceMaker> sources{
        {"ext_idle_notify", PresenceRole::Idle, make_ext_idle_notify_source},
        {"kde_idle", PresenceRole::Idle, make_kde_idle_source},
        {"mutter_idle", PresenceRole::Idle, make_mutter_idle_source},
        {"x11_screensaver", PresenceRole::Idle, make_x11_screensaver_source},
        {"logind", PresenceRole::SessionState, make_logind_source},
        {"screensaver", PresenceRole::SessionState, make_screensaver_source},
    };
    return sources;
}

namespace {

std::vector<std::string_view> names_of(PresenceRole role) {
    std::vector<std::string_view> names;
    for (const auto& source : presence_sources()) {
        if (source.role == role) names.push_back(source.name);
    }
    return names;
}

}  // namespace

const std::vector<std::string_view>& idle_source_names() {
    // Filtered on first call and then kept, which holds because the table it reads never changes.
    static const std::vector<std::string_view> names = names_of(PresenceRole::Idle);
    return names;
}

const std::vector<std::string_view>& session_state_source_names() {
    static const std::vector<std::string_view> names = names_of(PresenceRole::SessionState);
    return names;
}

std::unique_ptr<PresenceSource> make_presence_source(std::string_view name, EnvLookup env) {
    for (const auto& source : presence_sources()) {
        // The first row with exactly this name makes the source; a name with no row falls through
        // to null.
        if (source.name == name) return source.make(env);
    }
    return nullptr;
}

}  // namespace quorvel::platform
