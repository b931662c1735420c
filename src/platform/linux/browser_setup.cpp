#include "platform/browser_setup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "common/json.h"
#include "common/unique_fd.h"
#include "platform/extension_link.h"
#include "platform/files.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/regular_file.h"

namespace quorvel::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHostProgramName = "quorvel-native-host";
constexpr std::string_view kManifestDescription =
    "Links the Quorvel browser extension to the Quorvel program running for this user";
// Host manifests are a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxManifestBytes = 64 * 1024;

enum class Root { Usr, Etc, Home, Config };

struct Place {
    Root root;
    std::string_view relative;
};

struct KnownBrowser {
    std::string_view id;
    std::string_view name;
    std::array<std::string_view, 2> programs;
    // Where the browser reads host manifests for every user, and for this one.
    std::vector<Place> system_hosts;
    Place user_hosts;
    // What shows this user runs the browser: per-user manifests are written
    // only then.
    std::vector<Place> user_marks;
    // The extension's manifest where the package installs it for every user.
    std::optional<Place> system_extension;
};

const std::vector<KnownBrowser>& known_browsers() {
    static const std::vector<KnownBrowser> browsers = {
        {"firefox",
         "Firefox",
         {"firefox-esr", "firefox"},
         {{Root::Usr, "lib/mozilla/native-messaging-hosts"},
          {Root::Usr, "lib64/mozilla/native-messaging-hosts"}},
         {Root::Home, ".mozilla/native-messaging-hosts"},
         // Newer Firefox keeps new profiles under the config folder, yet still
         // reads host manifests from ~/.mozilla only.
         {{Root::Home, ".mozilla"}, {Root::Config, "mozilla"}},
         Place{Root::Usr,
               "share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/"
               "browser-extension@quorvel.app/manifest.json"}},
        {"chromium",
         "Chromium",
         {"chromium", "chromium-browser"},
         {{Root::Etc, "chromium/native-messaging-hosts"}},
         {Root::Config, "chromium/NativeMessagingHosts"},
         {{Root::Config, "chromium"}},
         Place{Root::Usr, "share/chromium/extensions/quorvel/manifest.json"}},
        {"chrome",
         "Google Chrome",
         {"google-chrome", "google-chrome-stable"},
         {{Root::Etc, "opt/chrome/native-messaging-hosts"}},
         {Root::Config, "google-chrome/NativeMessagingHosts"},
         {{Root::Config, "google-chrome"}},
         std::nullopt},
        {"brave",
         "Brave",
         {"brave-browser", "brave"},
         {},
         {Root::Config, "BraveSoftware/Brave-Browser/NativeMessagingHosts"},
         {{Root::Config, "BraveSoftware/Brave-Browser"}},
         std::nullopt},
        {"edge",
         "Microsoft Edge",
         {"microsoft-edge", "microsoft-edge-stable"},
         {{Root::Etc, "opt/edge/native-messaging-hosts"}},
         {Root::Config, "microsoft-edge/NativeMessagingHosts"},
         {{Root::Config, "microsoft-edge"}},
         std::nullopt},
        {"vivaldi",
         "Vivaldi",
         {"vivaldi", "vivaldi-stable"},
         {},
         {Root::Config, "vivaldi/NativeMessagingHosts"},
         {{Root::Config, "vivaldi"}},
         std::nullopt},
    };
    return browsers;
}

fs::path at(const BrowserRoots& roots, const Place& place) {
    switch (place.root) {
        case Root::Usr:
            return roots.usr / place.relative;
        case Root::Etc:
            return roots.etc / place.relative;
        case Root::Home:
            return roots.home / place.relative;
        case Root::Config:
            return roots.config / place.relative;
    }
    return {};
}

std::string manifest_name() {
    return fmt::format("{}.json", extension_link::kHostName);
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_executable(const fs::path& path) {
    return path.is_absolute() && resolve_program({path.string()}, "").has_value();
}

// The host program a manifest names; none for a file that is no manifest.
std::optional<fs::path> manifest_program(const std::string& text) {
    auto json = parse_json_bounded(text);
    if (!json || !json->is_object()) return std::nullopt;
    auto path = json->find("path");
    if (path == json->end() || !path->is_string()) return std::nullopt;
    return fs::path(path->get<std::string>());
}

// Whether the browser's system-wide manifest leads to a host program that exists.
bool system_host_works(const KnownBrowser& browser, const BrowserRoots& roots) {
    for (const Place& place : browser.system_hosts) {
        auto text =
            read_regular_file((at(roots, place) / manifest_name()).string(), kMaxManifestBytes);
        if (!text) continue;
        auto program = manifest_program(*text);
        if (program && is_executable(*program)) return true;
    }
    return false;
}

std::string errno_text(int error) {
    return std::strerror(error);
}

// The per-user host folder, made when missing; never through a link at its
// last step, which someone else's tool could have aimed anywhere.
Result<UniqueFd> open_user_host_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (ec) {
        return AppError::io(
            fmt::format("cannot make {}: {}", folder.parent_path().string(), ec.message()));
    }
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        return AppError::io(fmt::format("cannot make {}: {}", folder.string(), errno_text(errno)));
    }
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        int error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            return AppError::io(fmt::format("{} is a link or not a folder", folder.string()));
        }
        return AppError::io(fmt::format("cannot open {}: {}", folder.string(), errno_text(error)));
    }
    return fd;
}

enum class Present { Missing, Same, Different };

// What stands at `name` in the folder now; a link there is refused.
Result<Present> compare_present(int folder, const std::string& name, const std::string& wanted,
                                const fs::path& shown) {
    UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        int error = errno;
        if (error == ENOENT) return Present::Missing;
        if (error == ELOOP) {
            return AppError::io(fmt::format("{} is a link; left as it is", shown.string()));
        }
        return AppError::io(fmt::format("cannot open {}: {}", shown.string(), errno_text(error)));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return AppError::io(fmt::format("{} is not a file; left as it is", shown.string()));
    }
    auto text = read_regular_file(fd.get(), kMaxManifestBytes);
    bool same = text && *text == wanted && (st.st_mode & 07777) == 0644;
    return same ? Present::Same : Present::Different;
}

// Replaces `name` in the folder with `text` in one rename, so a browser
// reading it meanwhile sees the old manifest or the new one, never half.
Result<void> replace_file(int folder, const std::string& name, std::string_view text,
                          const fs::path& shown) {
    std::string temp = fmt::format(".{}.{}.tmp", name, ::getpid());
    ::unlinkat(folder, temp.c_str(), 0);  // one a killed run of ours left behind
    UniqueFd fd(
        ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        return AppError::io(
            fmt::format("cannot write beside {}: {}", shown.string(), errno_text(errno)));
    }
    auto failed = [&](int error) -> Result<void> {
        ::unlinkat(folder, temp.c_str(), 0);
        return AppError::io(fmt::format("cannot write {}: {}", shown.string(), errno_text(error)));
    };
    if (auto wrote = write_fully(fd.get(), text); !wrote) return failed(wrote.error().value());
    // The umask may have taken bits the browsers need: everyone reads it.
    if (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0) return failed(errno);
    if (fd.close() != 0) return failed(errno);
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) return failed(errno);
    return {};
}

Result<void> write_user_manifest(const fs::path& folder_path, const std::string& text) {
    auto folder = open_user_host_folder(folder_path);
    if (!folder) return folder.error();
    std::string name = manifest_name();
    fs::path shown = folder_path / name;
    auto present = compare_present(folder->get(), name, text, shown);
    if (!present) return present.error();
    if (*present == Present::Same) return {};
    return replace_file(folder->get(), name, text, shown);
}

// A per-user manifest shadows the system-wide one; one of ours that leads
// nowhere (a build tree since removed) would hide a working install.
void remove_dead_user_manifest(const fs::path& folder_path) {
    fs::path file = folder_path / manifest_name();
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return;
    auto text = read_regular_file(fd.get(), kMaxManifestBytes);
    if (!text) return;
    auto program = manifest_program(*text);
    if (program && !program->empty() && !is_executable(*program)) ::unlink(file.c_str());
}

std::optional<fs::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return fs::path(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return fs::path(pw->pw_dir);
    }
    return std::nullopt;
}

}  // namespace

BrowserRoots BrowserRoots::of_this_system() {
    BrowserRoots roots;
    roots.home = home_folder().value_or(fs::path());
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        roots.config = config;
    } else if (!roots.home.empty()) {
        roots.config = roots.home / ".config";
    }
    const char* path = std::getenv("PATH");
    roots.path_env = path != nullptr ? path : "/usr/bin:/bin";
    return roots;
}

std::string native_host_manifest(std::string_view browser_id, const fs::path& host_program) {
    Json manifest = {
        {"name", extension_link::kHostName},
        {"description", kManifestDescription},
        {"path", host_program.string()},
        {"type", "stdio"},
    };
    if (browser_id == "firefox") {
        manifest["allowed_extensions"] = Json::array({extension_link::kFirefoxExtensionId});
    } else {
        manifest["allowed_origins"] = Json::array(
            {fmt::format("chrome-extension://{}/", extension_link::kChromiumExtensionId)});
    }
    return manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::vector<BrowserSetup> browser_setups(const BrowserRoots& roots) {
    std::vector<BrowserSetup> setups;
    for (const KnownBrowser& browser : known_browsers()) {
        BrowserSetup setup{std::string(browser.id), std::string(browser.name)};
        for (std::string_view program : browser.programs) {
            if (resolve_program({std::string(program)}, roots.path_env)) setup.found = true;
        }
        setup.system_install =
            browser.system_extension && is_file(at(roots, *browser.system_extension));
        std::vector<Place> host_folders = browser.system_hosts;
        if (!roots.home.empty()) host_folders.push_back(browser.user_hosts);
        for (const Place& place : host_folders) {
            if (is_file(at(roots, place) / manifest_name())) setup.native_host = true;
        }
        setups.push_back(std::move(setup));
    }
    return setups;
}

std::vector<BrowserSetup> browser_setups() {
    return browser_setups(BrowserRoots::of_this_system());
}

Result<void> install_user_native_hosts(const fs::path& host_program, const BrowserRoots& roots) {
    if (roots.home.empty()) return AppError::not_found("no home folder to write host manifests in");
    std::vector<std::string> failures;
    for (const KnownBrowser& browser : known_browsers()) {
        bool used = false;
        for (const Place& mark : browser.user_marks) {
            if ((mark.root != Root::Config || !roots.config.empty()) &&
                is_folder(at(roots, mark))) {
                used = true;
            }
        }
        if (!used) continue;
        fs::path folder = at(roots, browser.user_hosts);
        if (system_host_works(browser, roots)) {
            remove_dead_user_manifest(folder);
            continue;
        }
        auto wrote = write_user_manifest(folder, native_host_manifest(browser.id, host_program));
        if (!wrote)
            failures.push_back(fmt::format("{}: {}", browser.name, wrote.error().message()));
    }
    if (!failures.empty()) {
        return AppError::io(
            fmt::format("host manifests not written: {}", fmt::join(failures, "; ")));
    }
    return {};
}

Result<void> install_user_native_hosts(const fs::path& host_program) {
    return install_user_native_hosts(host_program, BrowserRoots::of_this_system());
}

std::optional<fs::path> native_host_program(const fs::path& own_program,
                                            const fs::path& installed) {
    fs::path beside = own_program.parent_path() / kHostProgramName;
    if (!own_program.empty() && is_executable(beside)) return beside;
    if (is_executable(installed)) return installed;
    return std::nullopt;
}

std::optional<fs::path> native_host_program() {
    std::error_code ec;
    fs::path own = fs::read_symlink("/proc/self/exe", ec);
    return native_host_program(ec ? fs::path() : own, QUORVEL_NATIVE_HOST_PATH);
}

}  // namespace quorvel::platform
