#include "app/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/app_context.h"
#include "app/commands/dispatcher.h"
#include "app/config.h"
#include "app/failed_start.h"
#include "app/setup_hook.h"
#include "common/log.h"
#include "common/periodic_thread.h"
#include "db/database.h"
#include "platform/threads.h"

namespace quorvel::app {

namespace {

// The stack size for building the context; the message passed to fatal below names it as 8MiB, so
// the two change together.
constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

// The pages a link may open: those of the window's navigation, by the page's id.
constexpr std::string_view kNavPages[] = {"dashboard", "apps",     "schedule",
                                          "websites",  "insights", "settings"};

// Only 'A' to 'Z' change; every other byte, UTF-8 bytes included, comes back as it is, so
// comparisons stay byte by byte.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` begins with `prefix`, ASCII letters in any case.
bool starts_with_any_case(std::string_view text, std::string_view prefix) {
    // A shorter text cannot match, and this check also keeps text[i] in range below.
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
    }
    return true;
}

// Builds the context on its own thread with an 8 MiB stack and waits for it.
Result<shell::AppContext> build_context_on_thread(
    const std::function<Result<shell::AppContext>()>& generate) {
    // Stays empty if the body never ran; that case is answered as an internal error below.
    std::optional<Result<shell::AppContext>> result;
    // The body writes `result` by reference, which relies on this call returning only once the
    // thread has finished.
    auto ran = platform::run_on_thread_with_stack(kContextStackBytes, [&] {
        // An exception thrown by the generator becomes an internal error instead of leaving the
        // thread's body.
        try {
            result.emplace(generate());
        } catch (const std::exception& e) {
            result.emplace(AppError::internal(e.what()));
        }
    });
    // Being unable to create the thread ends the process, while a builder that fails only makes
    // run_app answer 101.
    if (!ran) fatal("unable to create thread with 8MiB stack", ran.error().c_str());
    if (!result) return AppError::internal("the context builder gave no result");
    return std::move(*result);
}

}  // namespace

// std::_Exit runs no atexit handlers and no static destructors, and may not flush streams, so
// stderr is flushed by hand first.
void fatal(const char* message, const char* detail) {
    std::fprintf(stderr, "%s: %s\n", message, detail);
    std::fflush(stderr);
    std::_Exit(1);
}

int run_app(RunDeps deps) {
    const StartInstant start = std::chrono::steady_clock::now();

    // Resolved before logging is configured, so this failure reaches standard error only, through
    // fatal.
    auto path = db::database_path();
    if (!path) fatal("could not resolve DB path", path.error().diagnostic().c_str());

    log::configure_from_env();
    auto logger = log::get("startup");
    // Made first, so that a database that will not open can be explained in a
    // window of the shell's own, before any web view exists.
    std::unique_ptr<shell::DesktopShell> shell = deps.make_shell();
    // The question goes to the shell through a raw pointer, which stays valid because `shell` is
    // owned by this function until it returns.
    AskPlainly ask = [asker = shell.get()](const shell::PlainQuestion& q) {
        return asker->ask_plainly(q);
    };
    auto db = open_database_or_ask(*path, ask);
    if (!db) fatal("failed to open Quorvel database", db.error().diagnostic().c_str());
    // Measured from `start`, so it includes any time the user spent answering a question about the
    // database.
    const int64_t open_ms = elapsed_ms(start);

    logger->info("[startup] database open in {} ms", open_ms);
    logger->info("Quorvel DB at {}", *path);

    shell->add_plugin(shell::Plugin::Opener);
    shell->add_plugin(shell::Plugin::Dialog);
    shell->add_plugin(shell::Plugin::Notification);
    shell->add_plugin(shell::Plugin::Updater);
    shell->add_plugin(shell::Plugin::SingleInstance);

    AppState state(*db);
    // Filled in once built (below); everything that refers to it runs later.
    shell::AppContext context;
    // Each handler gets its own copy of `app`, but the copies hold references, so all of them see
    // the same state, shell and, once it is moved in, the built context.
    AppHandle app{state, *shell, context};
    shell->set_second_instance_handler(
        [app, desktop = shell.get()](std::vector<std::string> argv, std::string cwd) {
            on_second_instance(app, *desktop, argv, cwd);
        });
    shell->set_window_closed_handler([app] { on_main_window_closed(app); });
    if (deps.page) shell->show_page(*deps.page);

    platform::Facilities facilities = deps.make_facilities();
    // Without make_setup the SetupDeps is empty; the setup hook checks each of its functions
    // before calling it, so nothing runs.
    SetupDeps setup = deps.make_setup ? deps.make_setup(facilities) : SetupDeps{};
    shell::Shell* emitter = shell.get();
    // The sink answers true only when the shell accepted the event.
    services::EventSink emit = [emitter](std::string_view event, const Json& payload) {
        return emitter->emit(event, payload).has_value();
    };
    Services services;
    // Without make_services every service pointer stays empty, and the setup hook logs each
    // service as not part of this build.
    if (deps.make_services) {
        deps.make_services(services,
                           services::ServiceDeps{*db, facilities, system_sleeper(), emit});
    }
    CommandEnv env{state, facilities, services};
    env.emit = emit;
    env.shell = shell.get();
    env.context = &context;
    Dispatcher dispatcher(env, command_table());
    // The hook and the dispatcher refer to `services`, `setup` and `env`, locals of this function;
    // they stay valid because the shell runs inside this call.
    shell->set_setup_hook(
        [app, &services, &setup, start]() { return setup_hook(app, services, setup, start); });
    shell->set_command_handler(dispatcher);

    // Built only after every handler is in place; each handler reads the context only once it has
    // been moved in.
    auto built = build_context_on_thread(deps.generate_context);
    if (!built) {
        std::fprintf(stderr, "error while creating the generated application context: %s\n",
                     built.error().message().c_str());
        std::fflush(stderr);
        // Returns directly, without calling deps.finish and without stopping services.
        return 101;
    }
    context = std::move(*built);

    auto code = shell->run(context);
    if (!code) fatal("error while running the desktop shell", code.error().message().c_str());
    // Stops the started services in reverse order, then the timers, before `finish` sees the code.
    services.stop_all();
    // The real finish never returns, so the return below is reached only when no finish is given
    // or when it returns.
    if (deps.finish) deps.finish(*code);
    return *code;
}

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine cli;
    bool linked = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The returned CommandLine drops any page a link before this argument had set.
        if (arg == "--help" || arg == "-h") return {CommandLineAction::Help, {}, {}};
        if (arg == "--version") return {CommandLineAction::Version, {}, {}};
        if (arg == "--autostart") continue;
        if (is_program_link(arg)) {
            // One page at a time: the first link says which.
            if (!linked) cli.page = page_of_link(arg);
            linked = true;
            continue;
        }
        return {CommandLineAction::Invalid, std::string(arg), {}};
    }
    return cli;
}

// The length test requires at least one character after the colon, so "quorvel:" alone is not a
// link, while "QUORVEL:x" is.
bool is_program_link(std::string_view arg) {
    return arg.size() > kLinkScheme.size() + 1 && starts_with_any_case(arg, kLinkScheme) &&
           arg[kLinkScheme.size()] == ':';
}

std::optional<std::string> page_of_link(std::string_view arg) {
    if (!is_program_link(arg)) return std::nullopt;
    std::string_view rest = arg.substr(kLinkScheme.size() + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    // At most one trailing slash is dropped; a second one stays and is rejected as a non-letter
    // below.
    if (rest.ends_with('/')) rest.remove_suffix(1);
    std::string name;
    for (char c : rest) {
        char lower = ascii_lower(c);
        // Any digit, slash, '?', '#' or other non-letter rejects the whole link, so a path or
        // query never reaches the page lookup.
        if (lower < 'a' || lower > 'z') return std::nullopt;
        name.push_back(lower);
    }
    for (std::string_view page : kNavPages) {
        if (page == name) return name;
    }
    return std::nullopt;
}

// Stops at the first link even when it names no page, just as parse_command_line does.
std::optional<std::string> linked_page(const std::vector<std::string>& argv) {
    for (size_t i = 1; i < argv.size(); ++i) {
        if (is_program_link(argv[i])) return page_of_link(argv[i]);
    }
    return std::nullopt;
}

std::string usage_text() {
    return "Usage: quorvel [--autostart] [quorvel://PAGE]\n"
           "       quorvel --help | --version\n"
           "\n"
           "Quorvel keeps track of screen time and helps you focus.\n"
           "\n"
           "Options:\n"
           "  --autostart     start as the log-on entry does\n"
           "  quorvel://PAGE  show the window on PAGE: dashboard, apps, schedule,\n"
           "                  websites, insights or settings\n"
           "  -h, --help      show this help and exit\n"
           "  --version       show the version and exit\n";
}

int run(int argc, char** argv) {
    // Answered before anything is opened or created: no database, log or window.
    CommandLine cli = parse_command_line(argc, argv);
    switch (cli.action) {
        case CommandLineAction::Help:
            std::fputs(usage_text().c_str(), stdout);
            // Exit status 1 when the text could not be flushed, for example to a closed stdout.
            return std::fflush(stdout) == 0 ? 0 : 1;
        case CommandLineAction::Version:
            std::printf("%.*s %.*s\n", int(kProductName.size()), kProductName.data(),
                        int(kVersion.size()), kVersion.data());
            return std::fflush(stdout) == 0 ? 0 : 1;
        case CommandLineAction::Invalid:
            std::fprintf(stderr, "quorvel: unrecognised argument '%s'\n\n%s", cli.offending.c_str(),
                         usage_text().c_str());
            // Status 2 for a bad argument; the message and the usage go to standard error.
            return 2;
        case CommandLineAction::Run:
            break;
    }

    RunDeps deps;
    // argc and argv are copied into the lambda; the strings argv points at live for the whole
    // process.
    deps.make_shell = [argc, argv] { return shell::make_desktop_shell(argc, argv); };
    deps.generate_context = [] { return app::generate_context(shell::embedded_assets()); };
    deps.make_facilities = [] { return platform::make_system_facilities(kIdentifier); };
    deps.make_setup = [](platform::Facilities& f) { return system_setup_deps(*f.files); };
    deps.make_services = make_system_services;
    deps.page = cli.page;
    // The background threads are not waited for, and nothing is torn down
    // under them: the process ends as soon as the event loop has.
    deps.finish = [](int code) {
        // std::_Exit may not flush the streams, so both are flushed before it.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    };
    return run_app(std::move(deps));
}

}  // namespace quorvel::app
