// The shell as start-up builds and runs it: plugins, the second-launch
// callback, the setup hook, the page's command handler, then the event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/command_sink.h"
#include "shell/context.h"
#include "shell/shell.h"

namespace quorvel::shell {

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

    // Creates the window `main`, calls the setup hook and runs the event loop
    // on this thread. Answers the exit code, or the reason the shell could not
    // run (a failed setup hook included). A second launch answers 0 at once.
    virtual Result<int> run(const AppContext& context) = 0;
};

// The shell of this build: GTK with WebKitGTK, or one that cannot run when
// the build has no desktop toolkit.
std::unique_ptr<DesktopShell> make_desktop_shell(int argc, char** argv);

}  // namespace quorvel::shell
