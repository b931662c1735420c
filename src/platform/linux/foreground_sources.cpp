#include "platform/linux/foreground_sources.h"

#include "platform/linux/gnome_shell_source.h"
#include "platform/linux/kwin_source.h"
#include "platform/linux/sway_source.h"
#include "platform/linux/wlr_toplevel_source.h"
#include "platform/linux/x11.h"

namespace quorvel::platform {

const std::vector<ForegroundSourceMaker>& foreground_sources() {
    static const std::vector<ForegroundSourceMaker> sources{
        {"sway", make_sway_source},
        {"kwin", make_kwin_source},
        {"gnome_shell", make_gnome_shell_source},
        {"wlr_toplevel", make_wlr_toplevel_source},
        {"x11", make_x11_source},
    };
    return sources;
}

std::unique_ptr<ForegroundSource> make_foreground_source(std::string_view name, EnvLookup env) {
    for (const auto& source : foreground_sources()) {
        if (source.name == name) return source.make(env);
    }
    return nullptr;
}

}  // namespace quorvel::platform
