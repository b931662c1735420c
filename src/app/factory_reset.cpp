#include "app/factory_reset.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/services.h"
#include "common/clock.h"
#include "common/log.h"
#include "domain/focus_block/focus_block.h"
#include "shell/shell.h"

namespace quorvel::app {

namespace fs = std::filesystem;

Result<void> factory_reset(CommandEnv& env) {
    {
        auto guard = env.state.db->lock();
        // The reset would drop the lock with everything else.
        const auto now = unix_now_ms();
        QV_TRY(auto lock, domain::any_lock(*guard, now));
        if (lock) {
            return AppError::permission_denied(
                fmt::format("A locked block runs until {}. The reset can run after it ends.",
                            domain::lock_end_text(lock->until_ms, now)));
        }
        QV_CHECK(db::wipe_user_tables(*guard));
        db::compact(*guard);
    }
    // With the blocklist gone no page could lift what the file still blocks;
    // the other users' sections are theirs.
    if (env.services.website_blocker) {
        if (auto removed = env.services.website_blocker->remove_blocklist(); !removed) {
            log::get("app")->warn("[reset] the hosts file still blocks the old list: {}",
                                  removed.error().display());
        }
    }
    // A fresh start does not launch itself at log-on; the user switches it on again.
    if (shell::Autostart* autostart = env.shell != nullptr ? env.shell->autostart() : nullptr) {
        if (auto removed = autostart->disable(); !removed) {
            log::get("app")->warn("[reset] the log-on entry stays: {}", removed.error().display());
        }
    }
    if (!env.platform.webview_data) return {};
    auto folder = env.platform.webview_data->data_folder();
    if (!folder) return {};
    std::error_code ec;
    if (!fs::exists(*folder, ec)) return {};
    fs::path profile = *folder / "Default";
    if (!fs::exists(profile, ec)) return {};
    int64_t now = std::max<int64_t>(unix_now(), 0);
    // The running web view may hold the profile open; then it simply stays.
    fs::rename(profile, *folder / fmt::format("Default.bak.z167.{}", now), ec);
    return {};
}

}  // namespace quorvel::app
