// Every icon command but lookup_favicons reads files or the network, and so
// runs off the event loop: the name lookup and fetch_favicon as tasks, the
// drawing of candidate paths on a worker.
#include "app/commands/icon_commands.h"

#include <exception>

#include <fmt/format.h>

#include "domain/app_icons/app_icons.h"
#include "domain/app_icons/icon_lookup.h"
#include "domain/browser_favicons/browser_favicons.h"

namespace quorvel::app {

namespace {

// Stands in where the facilities carry no drawer: cached icons are still served.
class NoIconDrawer final : public platform::IconDrawer {
  public:
    Result<RgbaImage, std::string> draw(std::string_view) override {
        return std::string("no icon drawer on this system");
    }
};

// Calls `body` with the dependencies of one call: the drawer, the cache folder
// in today's temporary folder, the search roots and, when given, App Paths.
template <typename Body>
auto with_icon_deps(CommandEnv& env, platform::InstalledPrograms* installed, Body body) {
    NoIconDrawer none;
    platform::IconDrawer* drawer = env.platform.icons.get();
    domain::AppIconDeps deps{
        .drawer = drawer != nullptr ? *drawer : none,
        .installed_programs = installed,
        .cache_folder = domain::default_icon_cache_folder(),
        .search_roots = domain::icon_search_roots(platform::program_folders()),
    };
    return body(deps);
}

std::optional<std::string> app_icon_data_url_candidates(CommandEnv& env,
                                                        std::vector<std::string> paths) {
    return with_icon_deps(env, nullptr, [&](const domain::AppIconDeps& deps) {
        return domain::extract_icon_data_url(deps, paths);
    });
}

Result<std::vector<domain::AppIconResult>> lookup_app_icons(CommandEnv& env,
                                                            std::vector<std::string> basenames) {
    // Whatever goes wrong inside the lookup fails the call as a whole.
    try {
        // Read afresh for each call unless the facilities hold a fixed store.
        std::unique_ptr<platform::InstalledPrograms> system;
        platform::InstalledPrograms* installed = env.platform.installed_programs.get();
        if (installed == nullptr) {
            system = platform::make_installed_programs();
            installed = system.get();
        }
        return with_icon_deps(env, installed, [&](const domain::AppIconDeps& deps) {
            return domain::lookup_app_icons(deps, basenames);
        });
    } catch (const std::exception& e) {
        return AppError::internal(fmt::format("app icon lookup failed: {}", e.what()));
    } catch (...) {
        return AppError::internal("app icon lookup failed: unknown failure");
    }
}

std::optional<std::string> fetch_favicon(std::string domain) {
    return domain::fetch_favicon_for_domain(domain);
}

std::vector<domain::FaviconResult> lookup_favicons(std::vector<std::string> domains) {
    return domain::lookup_favicons(domains);
}

}  // namespace

std::vector<CommandEntry> icon_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&app_icon_data_url_candidates>("app_icon_data_url_candidates", {"paths"},
                                                       Runs::Worker));
    t.push_back(command<&lookup_app_icons>("lookup_app_icons", {"basenames"}, Runs::Worker));
    t.push_back(command<&fetch_favicon>("fetch_favicon", {"domain"}, Runs::Worker));
    t.push_back(command<&lookup_favicons>("lookup_favicons", {"domains"}));
    return t;
}

}  // namespace quorvel::app
