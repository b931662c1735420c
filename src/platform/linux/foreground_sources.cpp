#include "platform/linux/foreground_sources.h"

#include "platform/linux/gnome_shell_source.h"
#include "platform/linux/kwin_source.h"
#include "platform/linux/sway_source.h"
#include "platform/linux/wlr_toplevel_source.h"
#include "platform/linux/x11.h"

namespace quorvel::platform {

const std::vector<std::string_view>& foreground_source_names() {
    static const std::vector<std::string_view> names{"sway", "kwin", "gnome_shell", "wlr_toplevel",
                                                     "x11"};
    return names;
}

std::unique_ptr<ForegroundSource> make_foreground_source(std::string_view name, EnvLookup env) {
    if (name == "sway") return make_sway_source(std::move(env));
    if (name == "kwin") return make_kwin_source(std::move(env));
    if (name == "gnome_shell") return make_gnome_shell_source(std::move(env));
    if (name == "wlr_toplevel") return make_wlr_toplevel_source(std::move(env));
    if (name == "x11") return make_x11_source(std::move(env));
    return nullptr;
}

}  // namespace quorvel::platform
