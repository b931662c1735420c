// The shell as start-up builds and runs it: the context it is handed, plugins,
// the second-launch callback, the setup hook, the page's command handler, then
// the event loop.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/embedded_assets.h"
#include "common/json.h"
#include "common/result.h"
#include "common/window_settings.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace quorvel::shell {

// What the shell is run with: the identity it is handed, the window `main`, the
// default window icon, plugin settings, the page's permissions and the embedded
// files. Built once at start-up (by the application); constant afterwards.
struct AppContext {
    std::string product_name;
    std::string version;  // checked to be a semantic version
    std::string identifier;
    std::string description;
    std::string package_name;
    WindowSettings main_window;
    Icon default_window_icon;
    Json plugins;
    Permissions permissions;
    AssetTable assets;
};

enum class Plugin { Opener, Dialog, Notification, Updater, SingleInstance };

using SecondInstanceFn = std::function<void(std::vector<std::string> argv, std::string cwd)>;
using SetupFn = std::function<Result<void>()>;
using WindowClosedFn = std::function<void()>;

class DesktopShell : public Shell {
  public:
    virtual void add_plugin(Plugin plugin) = 0;
    virtual void set_second_instance_handler(SecondInstanceFn fn) = 0;
    virtual void set_setup_hook(SetupFn fn) = 0;
    // Called on the main thread each time the window manager's close has hidden
    // the window `main`; a shell without a window never calls it.
    virtual void set_window_closed_handler(WindowClosedFn fn) { (void)fn; }
    // Calls that are not the shell's own plugin commands go to `dispatcher`.
    virtual void set_command_handler(CommandSink& dispatcher) = 0;

    // Asks the window's page to show its page `page` ("websites"): at once when
    // the page is up, else once it has loaded. The page ignores an id it does
    // not know.
    virtual void show_page(std::string page) { (void)page; }

    // Shows `question` in a plain window, before run() and without the toolkit's
    // main window, until a button is chosen; answers its index. None when no
    // window can be shown (no display, or a shell that has none).
    virtual std::optional<size_t> ask_plainly(const PlainQuestion& question) {
        (void)question;
        return std::nullopt;
    }

    // Creates the window `main`, calls the setup hook and runs the event loop
    // on this thread. Answers the exit code, or the reason the shell could not
    // run (a failed setup hook included). A second launch answers 0 at once.
    virtual Result<int> run(const AppContext& context) = 0;
};

// The shell of this build: GTK with WebKitGTK, or one that cannot run when
// the build has no desktop toolkit.
std::unique_ptr<DesktopShell> make_desktop_shell(int argc, char** argv);

// The page's files built into this executable with its shell (empty in a build without one).
AssetTable embedded_assets();

}  // namespace quorvel::shell
