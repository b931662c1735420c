// The program's entry: start-up in order, then the event loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.h"
#include "common/result.h"
#include "platform/facilities.h"
#include "shell/desktop.h"

namespace quorvel::app {

// What start-up is made of; tests replace the shell and the services.
struct RunDeps {
    // Made before the database is opened; asked, in a plain window, what to do
    // about a database that will not open.
    std::function<std::unique_ptr<shell::DesktopShell>()> make_shell;
    std::function<Result<shell::AppContext>()> generate_context;
    std::function<platform::Facilities()> make_facilities;
    // The start-up cleanup and thread creation, probing files through the facilities.
    std::function<SetupDeps(platform::Facilities&)> make_setup;
    // Fills in the background services; empty: none.
    std::function<void(Services&, const services::ServiceDeps&)> make_services;
    // Called with the exit code while everything is still alive; the real
    // program ends the process here, under its running background threads.
    std::function<void(int code)> finish;
    // The page the window opens on, from a link on the command line (see linked_page).
    std::optional<std::string> page;
};

// Start-up with the given parts; answers the exit code (101 when the context
// could not be built). Fatal start-up errors end the process: a database that
// will not open does once the user quits or when nobody can be asked.
int run_app(RunDeps deps);

// What the command line asks for. `--autostart` (added by the log-on entry)
// runs the program like no option at all; so does a link to the program
// (`quorvel://websites`, from the desktop's handler of the scheme), which also
// names the page to show.
enum class CommandLineAction { Run, Help, Version, Invalid };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    std::string offending;  // the first argument not understood, for Invalid
    // The page the first link names, when it names one of the window's pages.
    std::optional<std::string> page;
};

CommandLine parse_command_line(int argc, const char* const* argv);

// The links the desktop hands the program: `quorvel://<page>`.
inline constexpr std::string_view kLinkScheme = "quorvel";

// Whether `arg` is a link to the program: its scheme is ours, in any case.
bool is_program_link(std::string_view arg);

// The page a link opens: `quorvel://<page>` (a slash after it allowed, the name
// in any case) with one of the pages of the window's navigation; none for any
// other page, path, query or anything that is not such a link. The page is only
// ever looked up, never loaded as an address.
std::optional<std::string> page_of_link(std::string_view arg);

// The page the first link among a launch's arguments opens (argv[0], the
// program, is not one of them); none without a link or for a link to no page.
std::optional<std::string> linked_page(const std::vector<std::string>& argv);

// The usage text, shared by --help (standard output) and errors (standard error).
std::string usage_text();

// The whole program with the real parts; ends the process with its exit code
// without waiting for the background threads.
int run(int argc, char** argv);

// Writes "{message}: {diagnostic}" to standard error and ends the process.
[[noreturn]] void fatal(const char* message, const char* detail);

}  // namespace quorvel::app
