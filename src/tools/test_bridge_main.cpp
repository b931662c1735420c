// Test tooling: serves the real dispatcher and events to a page in an ordinary
// browser over the loopback test bridge. Never part of the program's run.
//
//   quorvel_test_bridge --db FILE [--root DIR] [--client-script FILE] [--port N]
//                       [--block-page-port N] [--file-dialog-answer PATH]
//                       [--updater-endpoint URL] [--updater-pubkey TEXT]
//
// Prints "QUORVEL_TEST_BRIDGE <url>" once listening, writes the page-side
// script (which holds this run's token) to --client-script, and serves until
// standard input closes or it is told to stop. With --block-page-port (0: any
// free port) it also starts the block-page server there, with the extension's
// link socket in $XDG_RUNTIME_DIR as the program has it (the tests ask it for
// the key), and first prints "QUORVEL_BLOCK_PAGE <port>". The file-open dialog
// answers as if cancelled, or with PATH when --file-dialog-answer is given.
// --updater-endpoint and --updater-pubkey point the updater at a test release
// server (plain http is allowed on loopback); its install only logs what it
// would launch, and its exit returns, so the install command answers like a
// failed install.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app_context.h"
#include "app/commands/dispatcher.h"
#include "app/config.h"
#include "app/services.h"
#include "app/updates.h"
#include "common/log.h"
#include "common/periodic_thread.h"
#include "db/database.h"
#include "platform/facilities.h"
#include "platform/files.h"
#include "platform/this_process.h"
#include "shell/autostart.h"
#include "shell/bridge.h"
#include "shell/page_script.h"
#include "shell/test_bridge.h"
#include "shell/token.h"
#include "shell/updater/updater.h"

namespace {

using namespace quorvel;

// A shell without a window: events go to the bridge's pages, links are only logged.
class BridgeShell final : public shell::Shell, public shell::PluginHost {
  public:
    shell::TestBridgeServer* server = nullptr;
    std::unique_ptr<shell::XdgAutostart> autostart_;
    std::optional<std::string> file_dialog_answer;

    shell::Window* main_window() override { return nullptr; }
    Result<void> emit(std::string_view event, const Json& payload) override {
        if (server != nullptr) server->emit(std::string(event), payload);
        return {};
    }
    void exit(int) override {}
    Result<void> register_autostart(std::vector<std::string> args) override {
        QV_TRY(auto entry, shell::XdgAutostart::user_entry_path(app::kPackageName));
        autostart_ = std::make_unique<shell::XdgAutostart>(
            entry,
            shell::AutostartLabels{std::string(app::kProductName),
                                   std::string(app::kPackageDescription)},
            shell::current_executable(), std::move(args));
        return {};
    }
    shell::Autostart* autostart() override { return autostart_.get(); }
    Result<void> open_url(std::string_view url) override {
        log::get("test_bridge")->info("[test-bridge] would open {}", url);
        return {};
    }
    Result<void> create_tray_menu(const std::vector<shell::MenuItem>&) override { return {}; }
    Result<void> create_tray_icon(shell::TrayIconOptions) override { return {}; }
    std::optional<bool> prefers_light_theme() override { return std::nullopt; }

    bool notification_permission_granted() override { return true; }
    Result<void> show_notification(const std::string& title, const std::string& body) override {
        log::get("test_bridge")->info("[test-bridge] notification: {} — {}", title, body);
        return {};
    }
    void open_file_dialog(const Json&, std::function<void(Json)> done) override {
        // No one is there to choose: the scripted answer, else as if cancelled.
        done(file_dialog_answer ? Json(*file_dialog_answer) : Json(nullptr));
    }
};

// Removes a folder of this run on every way out of main.
struct FolderRemover {
    std::filesystem::path folder;
    ~FolderRemover() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

// What the update commands build their updater from in this run.
struct TestUpdater {
    shell::updater::UpdaterSettings settings;
    shell::updater::InstallHooks hooks;
};

// The compiled-in updater pointed at a test server, with an install that installs nothing.
// What is not given stays as compiled in.
Result<TestUpdater> test_updater(std::optional<std::string> endpoint,
                                 std::optional<std::string> pubkey) {
    namespace upd = shell::updater;
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return AppError::internal(fmt::format("no temp folder: {}", ec.message()));
    auto folder = platform::create_private_folder(temp, "quorvel-test-bridge-");
    if (!folder) {
        return AppError::internal(
            fmt::format("cannot create {}", (temp / "quorvel-test-bridge-XXXXXX").string()));
    }
    TestUpdater updater{upd::settings_for(app::default_updater_config()), {}};
    if (endpoint) updater.settings.endpoints = {std::move(*endpoint)};
    if (pubkey) updater.settings.pubkey = std::move(*pubkey);
    updater.settings.net.allow_loopback_http = true;
    updater.settings.download_dir = *folder;
    updater.hooks.launch = [](const upd::LaunchRequest& request) -> Result<void> {
        log::get("test_bridge")
            ->info("[test-bridge] would launch the installer: {}", request.program.string());
        // Nothing runs it: the verified package goes at once.
        std::error_code ignored;
        std::filesystem::remove_all(request.program.parent_path(), ignored);
        return {};
    };
    updater.hooks.exit = [](int code) {
        log::get("test_bridge")->info("[test-bridge] would exit with {}", code);
    };
    return updater;
}

}  // namespace

int main(int argc, char** argv) {
    std::string db_path, root, client_script;
    uint16_t port = 0;
    std::optional<uint16_t> block_page_port;
    std::optional<std::string> file_dialog_answer;
    std::optional<std::string> updater_endpoint, updater_pubkey;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        std::string value = argv[i + 1];
        if (flag == "--db") {
            db_path = value;
        } else if (flag == "--root") {
            root = value;
        } else if (flag == "--client-script") {
            client_script = value;
        } else if (flag == "--port") {
            port = static_cast<uint16_t>(std::stoi(value));
        } else if (flag == "--block-page-port") {
            block_page_port = static_cast<uint16_t>(std::stoi(value));
        } else if (flag == "--file-dialog-answer") {
            file_dialog_answer = value;
        } else if (flag == "--updater-endpoint") {
            updater_endpoint = value;
        } else if (flag == "--updater-pubkey") {
            updater_pubkey = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    if (db_path.empty()) {
        std::fprintf(stderr,
                     "usage: quorvel_test_bridge --db FILE [--root DIR] [--client-script FILE] "
                     "[--port N] [--block-page-port N] [--file-dialog-answer PATH] "
                     "[--updater-endpoint URL] [--updater-pubkey TEXT]\n");
        return 2;
    }
    log::configure_from_env();
    auto db = db::open_database(db_path);
    if (!db) {
        std::fprintf(stderr, "cannot open %s: %s\n", db_path.c_str(), db.error().display().c_str());
        return 1;
    }
    auto context = app::generate_context({});
    if (!context) return 1;

    app::AppState state(*db);
    platform::Facilities facilities = platform::make_system_facilities(app::kIdentifier);
    BridgeShell bridge_shell;
    bridge_shell.file_dialog_answer = file_dialog_answer;
    (void)bridge_shell.register_autostart({"--autostart"});
    services::EventSink emit = [&bridge_shell](std::string_view event, const Json& payload) {
        return bridge_shell.emit(event, payload).has_value();
    };
    // The services are built but only the block-page server may be started: the
    // commands reach their state and the website blocker (which rewrites the
    // hosts file under $SystemRoot).
    app::Services services;
    services::ServiceDeps service_deps{*db, facilities, system_sleeper(), emit};
    app::make_system_services(services, service_deps);
    if (block_page_port) {
        // Only the port asked for: a taken one fails the start rather than moving.
        app::make_block_page_server(
            services, service_deps,
            {.port = *block_page_port, .fallback_port = *block_page_port, .free_port_last = false});
        auto started = services.start(*services.block_page_server);
        if (!started) {
            std::fprintf(stderr, "%s\n", started.error().message().c_str());
            return 1;
        }
        state.set_block_page_port(services.block_page_server->port());
        std::printf("QUORVEL_BLOCK_PAGE %u\n", services.block_page_server->port());
    }
    app::CommandEnv env{state, facilities, services};
    env.emit = emit;
    env.shell = &bridge_shell;
    env.context = &*context;
    std::optional<TestUpdater> updater;
    FolderRemover downloads;
    if (updater_endpoint || updater_pubkey) {
        auto plugin = test_updater(updater_endpoint, updater_pubkey);
        if (!plugin) {
            std::fprintf(stderr, "%s\n", plugin.error().message().c_str());
            return 1;
        }
        updater = std::move(*plugin);
        env.updater = [&updater] {
            return shell::updater::make_app_updater(updater->settings, updater->hooks);
        };
        downloads.folder = updater->settings.download_dir;
    }
    app::Dispatcher dispatcher(env, app::command_table());
    shell::Bridge bridge(dispatcher, bridge_shell, context->permissions, context->product_name,
                         context->version);

    std::string token = shell::random_token();
    shell::TestBridgeServer server(
        bridge, token, root.empty() ? std::nullopt : std::optional<std::filesystem::path>(root));
    bridge_shell.server = &server;
    auto bound = server.start(port);
    if (!bound) {
        std::fprintf(stderr, "%s\n", bound.error().message().c_str());
        return 1;
    }
    if (!client_script.empty()) {
        std::ofstream out(client_script, std::ios::trunc);
        out << shell::test_bridge_client_script(server.base_url(), token);
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", client_script.c_str());
            return 1;
        }
    }
    std::printf("QUORVEL_TEST_BRIDGE %s\n", server.base_url().c_str());
    std::fflush(stdout);

    // Until the harness goes away or asks it to stop.
    platform::wait_for_input_end_or_stop_request();
    server.stop();
    services.stop_all();
    return 0;
}
