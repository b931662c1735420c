/*
 * Builds and drives the updater. Updater::build checks the settings once, so later calls can rely
 * on them. check asks the endpoints in order and compares the offered version with the running
 * one. download_and_install gathers the package in memory, verifies its signature, saves it in a
 * private folder, starts it through the launch hook and then calls the exit hook. EngineUpdater
 * adapts Updater to the application's AppUpdater by copying fields between OfferedUpdate and
 * Update, and system_updater returns a factory that builds a new engine on each call.
 */
#include "shell/updater/updater.h"

#include <sodium.h>

#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "platform/files.h"

namespace quorvel::shell::updater {

namespace {

// Generous for a few lines of JSON, small enough that a wrong endpoint cannot fill memory.
constexpr size_t kMaxDescriptionBytes = 1 << 20;

// The installer's arguments for an install mode; none for a mode we do not know.
std::optional<std::vector<std::string>> install_args(const std::string& mode) {
    // Only "passive" has installer arguments. build rejects every other mode, which is why
    // download_and_install can dereference the result without checking.
    if (mode == "passive") return std::vector<std::string>{"--passive"};
    return std::nullopt;
}

// The engine as the application drives it.
class EngineUpdater final : public AppUpdater {
  public:
    explicit EngineUpdater(Updater engine) : engine_(std::move(engine)) {}

    Result<std::optional<OfferedUpdate>> check() const override {
        QV_TRY(std::optional<Update> found, engine_.check());
        // When no newer version is offered, check returns an empty optional, not an error.
        if (!found) return std::optional<OfferedUpdate>{};
        return std::optional<OfferedUpdate>(OfferedUpdate{found->version, std::move(found->notes),
                                                          std::move(found->package.url),
                                                          std::move(found->package.signature)});
    }

    Result<void> download_and_install(const OfferedUpdate& update, const UpdateChunkFn& on_chunk,
                                      const std::function<void()>& on_finish) const override {
        // All four fields are carried both ways, so nothing is lost in the round trip through
        // OfferedUpdate.
        Update engine_update{update.version, update.notes,
                             PackageRef{update.package_url, update.package_signature}};
        return engine_.download_and_install(engine_update, on_chunk, on_finish);
    }

  private:
    Updater engine_;
};

}  // namespace

// `download_dir` stays empty, so packages go to the system temp folder. Apart from the user agent,
// the network policy keeps its defaults.
UpdaterSettings settings_for(const UpdaterConfig& config) {
    UpdaterSettings settings;
    settings.endpoints = config.endpoints;
    settings.pubkey = config.pubkey;
    settings.install_mode = config.install_mode;
    settings.current_version = config.current_version;
    settings.net.user_agent = config.user_agent;
    return settings;
}

Result<std::unique_ptr<AppUpdater>> make_app_updater(const UpdaterSettings& settings,
                                                     InstallHooks hooks) {
    QV_TRY(Updater engine, Updater::build(settings, std::move(hooks)));
    return std::unique_ptr<AppUpdater>(std::make_unique<EngineUpdater>(std::move(engine)));
}

InstallHooks system_install_hooks() {
    // The system hooks have no cleanup step. The exit hook ends the process, so the install never
    // returns in normal use.
    return InstallHooks{
        .launch = &launch_detached,
        .cleanup_before_exit = {},
        .exit = [](int code) { end_process(code); },
    };
}

// The checks run in this order: libsodium, at least one endpoint, every endpoint usable under the
// network policy, the key, the install mode, the running version and then the hooks. The first
// failure is the error returned.
Result<Updater> Updater::build(const UpdaterSettings& settings, InstallHooks hooks) {
    if (sodium_init() < 0) return AppError::internal("the signature library could not be started");
    if (settings.endpoints.empty()) return AppError::internal("no update endpoint is configured");
    for (const auto& endpoint : settings.endpoints) {
        auto usable = check_address(endpoint, settings.net);
        if (!usable) {
            return AppError::internal(
                fmt::format("the update endpoint is unusable: {}", usable.error().message()));
        }
    }
    QV_TRY(PublicKey key, parse_public_key(settings.pubkey));
    if (!install_args(settings.install_mode)) {
        return AppError::internal(
            fmt::format("the install mode \"{}\" is not supported", settings.install_mode));
    }
    auto current = parse_semver(settings.current_version);
    if (!current) {
        return AppError::internal(fmt::format(
            "the running version \"{}\" is not a semantic version", settings.current_version));
    }
    if (!hooks.launch || !hooks.exit) return AppError::internal("the install hooks are missing");
    return Updater(settings, key, std::move(*current), std::move(hooks));
}

Result<std::optional<Update>> Updater::check_endpoint(const std::string& endpoint) const {
    QV_TRY(std::string text, fetch_text(endpoint, settings_.net, kMaxDescriptionBytes));
    QV_TRY(Release release, parse_release(text, platform_key()));
    // A value of zero or less means the offered version is the same or older; for example, running
    // 1.2.0 and offered 1.2.0 gives no update.
    if (compare_semver(release.version, current_) <= 0) return std::optional<Update>{};
    // A missing package only matters when the version is newer, so an old release without this
    // platform still counts as "no update".
    if (!release.package) {
        return AppError::internal(fmt::format("version {} offers no package for {}",
                                              release.version_text, platform_key()));
    }
    return std::optional<Update>(
        Update{release.version_text, std::move(release.notes), std::move(*release.package)});
}

Result<std::optional<Update>> Updater::check() const {
    // Each endpoint in turn; the first that answers decides.
    AppError last = AppError::internal("no update endpoint is configured");
    for (const auto& endpoint : settings_.endpoints) {
        auto outcome = check_endpoint(endpoint);
        // The loop stops at the first answer, including "no update"; only failures move on to the
        // next endpoint. The last failure is returned, and build makes sure the initial
        // placeholder is never the result.
        if (outcome) return outcome;
        last = std::move(outcome).error();
    }
    return last;
}

Result<std::filesystem::path> Updater::save_package(const std::string& bytes) const {
    std::error_code ec;
    // `ec` can only be set when the temp folder is looked up, that is, when `download_dir` is
    // empty.
    std::filesystem::path base = settings_.download_dir.empty()
                                     ? std::filesystem::temp_directory_path(ec)
                                     : settings_.download_dir;
    if (ec)
        return AppError::internal(fmt::format("the package could not be saved: {}", ec.message()));
    // A fresh folder only this user can enter, so the verified file cannot be swapped.
    auto folder = platform::create_private_folder(base, "quorvel-update-");
    if (!folder) {
        return AppError::internal(
            fmt::format("the package could not be saved: {}", folder.error().message()));
    }
    std::filesystem::path file = *folder / "quorvel-update";
    auto written = platform::write_new_program_file(file, bytes);
    if (!written) {
        // The fresh folder is removed when the write fails, so a failed save leaves nothing
        // behind.
        std::filesystem::remove_all(*folder, ec);
        return AppError::internal(
            fmt::format("the package could not be saved: {}", written.error().message()));
    }
    return file;
}

Result<void> Updater::download_and_install(const Update& update, const ChunkFn& on_chunk,
                                           const FinishFn& on_finish) const {
    std::string package;
    // Each chunk is appended to `package` before its length is reported. `announced` is passed
    // through unchanged.
    ChunkSink sink = [&](std::string_view chunk, std::optional<uint64_t> announced) {
        package += chunk;
        if (on_chunk) on_chunk(chunk.size(), announced);
    };
    QV_CHECK(download(update.package.url, settings_.net, sink));
    // on_finish marks the end of the download, not of the install: verification and launch can
    // still fail after it.
    if (on_finish) on_finish();

    // Nothing downloaded runs unless its signature verifies.
    QV_CHECK(verify_signature(
        key_, update.package.signature,
        std::span(reinterpret_cast<const uint8_t*>(package.data()), package.size())));

    QV_TRY(std::filesystem::path file, save_package(package));
    // The launch request gets the saved copy of the bytes that were just verified.
    LaunchRequest request{file, *install_args(settings_.install_mode)};
    auto launched = hooks_.launch(request);
    if (!launched) {
        std::error_code ec;
        // The parent is the private folder save_package created, so this also removes the package
        // after a failed launch.
        std::filesystem::remove_all(file.parent_path(), ec);
        return launched;
    }
    // Launched first, so that a launch failure leaves the program as it was.
    if (hooks_.cleanup_before_exit) hooks_.cleanup_before_exit();
    // The system hook does not return. When a test hook does, the install reports success.
    hooks_.exit(0);
    return {};
}

}  // namespace quorvel::shell::updater

namespace quorvel::shell {

// The configuration is captured by value. Each call of the factory builds a fresh updater with the
// system hooks and passes on any error from Updater::build.
MakeUpdater system_updater(UpdaterConfig config) {
    return [config = std::move(config)] {
        return updater::make_app_updater(updater::settings_for(config),
                                         updater::system_install_hooks());
    };
}

}  // namespace quorvel::shell
