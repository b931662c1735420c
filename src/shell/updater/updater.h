// The desktop shell's updater: reads the release description at the
// configured endpoint, compares its version with the running one, downloads
// the package, verifies its Ed25519 signature and only then starts the
// installer in passive mode and ends the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/shell.h"
#include "shell/updater/http.h"
#include "shell/updater/launch.h"
#include "shell/updater/release.h"
#include "shell/updater/signature.h"

namespace quorvel::shell::updater {

// The updater's settings: the application's configuration and how it reaches the network.
struct UpdaterSettings {
    std::vector<std::string> endpoints;  // tried in order
    std::string pubkey;                  // Base64 of the two-line public-key file
    std::string install_mode;            // "passive"
    std::string current_version;         // the running program's, a semantic version
    NetPolicy net;
    std::filesystem::path download_dir;  // empty: the system temp folder
};

// How an install ends. Tests replace them to see what would have run.
struct InstallHooks {
    std::function<Result<void>(const LaunchRequest&)> launch;
    std::function<void()> cleanup_before_exit;  // the shell's; may be empty
    std::function<void(int code)> exit;         // does not return, but in tests
};

// Starts the installer detached and ends the process.
InstallHooks system_install_hooks();

struct Update {
    std::string version;
    std::optional<std::string> notes;
    PackageRef package;
};

// A chunk's length and the length the answer announced for the whole package.
using ChunkFn = std::function<void(uint64_t length, std::optional<uint64_t> announced)>;
using FinishFn = std::function<void()>;

class Updater {
  public:
    static Result<Updater> build(const UpdaterSettings& settings, InstallHooks hooks);

    // An update when the endpoint offers a version newer than the running one.
    Result<std::optional<Update>> check() const;

    // Downloads, reports every chunk, then `on_finish`; verifies the signature and only then
    // launches the installer and ends the process. Returns when the exit hook returns.
    Result<void> download_and_install(const Update& update, const ChunkFn& on_chunk,
                                      const FinishFn& on_finish) const;

  private:
    Updater(UpdaterSettings settings, PublicKey key, SemVer current, InstallHooks hooks)
        : settings_(std::move(settings)),
          key_(key),
          current_(std::move(current)),
          hooks_(std::move(hooks)) {}

    Result<std::optional<Update>> check_endpoint(const std::string& endpoint) const;
    Result<std::filesystem::path> save_package(const std::string& bytes) const;

    UpdaterSettings settings_;
    PublicKey key_;
    SemVer current_;
    InstallHooks hooks_;
};

// The engine's settings for the application's configuration, under the
// default network policy and download folder.
UpdaterSettings settings_for(const UpdaterConfig& config);

// The engine behind the application's interface; fails as Updater::build does.
Result<std::unique_ptr<AppUpdater>> make_app_updater(const UpdaterSettings& settings,
                                                     InstallHooks hooks);

}  // namespace quorvel::shell::updater
