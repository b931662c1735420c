/*
 * Finds the unpacked browser-extension folders by building, per browser, an ordered list of
 * candidate folders from an environment override, the running program's location and the system
 * data folders, and taking the first that holds a manifest.json. Commands expose that lookup for
 * every known browser, open one found folder through the shell as a file URI, and report the
 * extension setup built from the link's state and the platform's per-browser findings. The search
 * inputs are gathered afresh on every call, so environment changes apply at once.
 */
#include "app/commands/extension_commands.h"

#include <cstdlib>

#include <fmt/format.h>

#include "app/services.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "shell/shell.h"

namespace quorvel::app {

namespace {

namespace fs = std::filesystem;

// An empty value is treated the same as an unset one.
constexpr const char* kOverride = "QUORVEL_BROWSER_EXTENSION_DIR";

// Exact, case-sensitive match against kExtensionBrowsers.
bool is_extension_browser(std::string_view browser) {
    for (std::string_view known : kExtensionBrowsers) {
        if (browser == known) return true;
    }
    return false;
}

ExtensionSearch system_search(CommandEnv& env) {
    ExtensionSearch where;
    if (const char* dir = std::getenv(kOverride); dir != nullptr && *dir != '\0') {
        where.override_dir = dir;
    }
    if (env.platform.processes) {
        // Without an exe path, own_exe stays empty and the two exe-relative candidates are left
        // out.
        if (auto exe = env.platform.processes->own_exe_path()) where.own_exe = *exe;
    }
    where.data_dirs = platform::system_data_dirs();
    return where;
}

// One key per known browser, null when none of its candidates holds a manifest, e.g. {"chromium":
// null, "firefox": "<folder>"}.
Json get_browser_extension_folders(CommandEnv& env) {
    ExtensionSearch where = system_search(env);
    Json folders = Json::object();
    for (std::string_view browser : kExtensionBrowsers) {
        auto found = find_browser_extension(browser, where);
        folders[std::string(browser)] = found ? Json(found->string()) : Json(nullptr);
    }
    return folders;
}

Result<void> open_browser_extension_folder(CommandEnv& env, std::string browser) {
    // Checked before any lookup, so the name joined into the candidate paths is always one of the
    // known browsers.
    if (!is_extension_browser(browser)) {
        return AppError::invalid(
            fmt::format("no extension is built for the browser {:?}", browser));
    }
    auto found = find_browser_extension(browser, system_search(env));
    if (!found) {
        return AppError::not_found(fmt::format(
            "the {} extension's folder is not installed with this copy of Quorvel", browser));
    }
    // A missing shell is reported as an internal error rather than a not-found.
    if (env.shell == nullptr) return AppError::internal("there is no window to open it from");
    if (auto opened = env.shell->open_url(file_uri(*found)); !opened) {
        return AppError::internal(
            fmt::format("could not open {}: {}", found->string(), opened.error().message()));
    }
    return {};
}

Json get_extension_setup(CommandEnv& env) {
    return extension_setup(*env.services.extension_link, platform::browser_setups());
}

}  // namespace

Json extension_setup(const domain::ExtensionLink& link,
                     const std::vector<platform::BrowserSetup>& browsers) {
    Json needs_access = Json::array();
    for (domain::BrowserFamily family : link.needs_access()) {
        needs_access.push_back(domain::browser_family_name(family));
    }
    Json listed = Json::array();
    Json installed_for = Json::array();
    // Every browser is listed whether or not it was found; only found system-wide installs go into
    // installed_for.
    for (const platform::BrowserSetup& b : browsers) {
        listed.push_back(Json{{"id", b.id},
                              {"name", b.name},
                              {"found", b.found},
                              {"system_install", b.system_install},
                              {"native_host", b.native_host}});
        // The package's files alone wait for no one when the browser is not here.
        if (b.found && b.system_install) installed_for.push_back(b.id);
    }
    return Json{{"link",
                 {{"verified_at", link.verified_at()},
                  {"unverified_at", link.unverified_at()},
                  {"needs_access", std::move(needs_access)}}},
                {"browsers", std::move(listed)},
                {"installed_for", std::move(installed_for)}};
}

std::optional<fs::path> find_browser_extension(std::string_view browser,
                                               const ExtensionSearch& where) {
    // Candidates are tried in push order, so the override beats the program's neighbours, which
    // beat the data folders.
    std::vector<fs::path> candidates;
    if (where.override_dir) candidates.push_back(fs::path(*where.override_dir) / browser);
    if (where.own_exe) {
        // Example: an exe at a/bin/quorvel gives bin a/bin, so the candidates are
        // a/browser-extension/firefox and a/share/quorvel/browser-extension/firefox.
        fs::path bin = fs::path(*where.own_exe).parent_path();
        candidates.push_back(bin.parent_path() / "browser-extension" / browser);
        candidates.push_back(bin.parent_path() / "share/quorvel/browser-extension" / browser);
    }
    for (const std::string& dir : where.data_dirs) {
        candidates.push_back(fs::path(dir) / "quorvel/browser-extension" / browser);
    }
    for (const fs::path& candidate : candidates) {
        // The error_code overload turns an unreadable candidate into a miss instead of an
        // exception.
        std::error_code ec;
        if (fs::is_regular_file(candidate / "manifest.json", ec)) {
            return fs::weakly_canonical(candidate, ec).lexically_normal();
        }
    }
    return std::nullopt;
}

std::string file_uri(const fs::path& path) {
    std::string uri = "file://";
    for (unsigned char c : path.string()) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += fmt::format("%{:02X}", c);
        }
    }
    return uri;
}

// Bodies take the CommandEnv themselves, so only "browser" needs an argument key.
std::vector<CommandEntry> extension_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&get_browser_extension_folders>("get_browser_extension_folders", {}));
    t.push_back(
        command<&open_browser_extension_folder>("open_browser_extension_folder", {"browser"}));
    // Looks for programs and files, so off the event loop.
    t.push_back(command<&get_extension_setup>("get_extension_setup", {}, Runs::Worker));
    return t;
}

}  // namespace quorvel::app
