// A build without the desktop toolkit has no window to open: start-up reaches
// the shell and stops there with a clear message.
#include "shell/desktop.h"

namespace quorvel::shell {

namespace {

// NoShell needs no toolkit. Queries answer nullptr or no value, registrations and tray calls
// succeed doing nothing, and emit, open_url and run fail with an internal error.
class NoShell final : public DesktopShell {
  public:
    Window* main_window() override { return nullptr; }
    Result<void> emit(std::string_view, const Json&) override {
        return AppError::internal("no desktop shell");
    }
    void exit(int) override {}
    // This succeeds, yet autostart() still answers nullptr, so callers must check the pointer
    // rather than rely on the success.
    Result<void> register_autostart(std::vector<std::string>) override { return {}; }
    Autostart* autostart() override { return nullptr; }
    Result<void> open_url(std::string_view) override {
        return AppError::internal("no desktop shell");
    }
    Result<void> create_tray_menu(const std::vector<MenuItem>&) override { return {}; }
    Result<void> create_tray_icon(TrayIconOptions) override { return {}; }
    std::optional<bool> prefers_light_theme() override { return std::nullopt; }
    void add_plugin(Plugin) override {}
    void set_second_instance_handler(SecondInstanceFn) override {}
    void set_setup_hook(SetupFn) override {}
    void set_command_handler(CommandSink&) override {}
    // Failing here stops start-up at the shell with the configure hint, before any event loop
    // runs.
    Result<int> run(const AppContext&) override {
        return AppError::internal(
            "this build has no desktop shell; configure with -DQUORVEL_GUI=ON to open the window");
    }
};

}  // namespace

// The arguments are ignored; each call builds a fresh NoShell.
std::unique_ptr<DesktopShell> make_desktop_shell(int, char**) {
    return std::make_unique<NoShell>();
}

// A build without the toolkit embeds no page, so the table is empty.
AssetTable embedded_assets() {
    return {};
}

}  // namespace quorvel::shell
