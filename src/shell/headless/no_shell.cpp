// A build without the desktop toolkit has no window to open: start-up reaches
// the shell and stops there with a clear message.
#include "shell/assets.h"
#include "shell/desktop.h"

namespace quorvel::shell {

namespace {

class NoShell final : public DesktopShell {
  public:
    Window* main_window() override { return nullptr; }
    ShellResult<> emit(std::string_view, const Json&) override {
        return shell_error("no desktop shell");
    }
    void exit(int) override {}
    ShellResult<> register_autostart(std::vector<std::string>) override { return {}; }
    Autostart* autostart() override { return nullptr; }
    ShellResult<> open_url(std::string_view) override { return shell_error("no desktop shell"); }
    ShellResult<> create_tray_menu(const std::vector<MenuItem>&) override { return {}; }
    ShellResult<> create_tray_icon(TrayIconOptions) override { return {}; }
    std::optional<RegistryValue> apps_use_light_theme() override { return std::nullopt; }
    void add_plugin(Plugin) override {}
    void set_second_instance_handler(SecondInstanceFn) override {}
    void set_setup_hook(SetupFn) override {}
    void set_command_handler(app::Dispatcher&) override {}
    Result<int, std::string> run(const AppContext&) override {
        return std::string(
            "this build has no desktop shell; configure with -DQUORVEL_GUI=ON to open the window");
    }
};

}  // namespace

std::unique_ptr<DesktopShell> make_desktop_shell(int, char**) {
    return std::make_unique<NoShell>();
}

AssetTable embedded_assets() {
    return {};
}

}  // namespace quorvel::shell
