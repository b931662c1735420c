#include "app/startup_cleanup.h"

#include <string_view>

#include "common/clock.h"
#include "common/log.h"
#include "common/time.h"
#include "db/repo/maintenance.h"

namespace quorvel::app {

namespace {

std::string_view plural(int64_t n) {
    return n == 1 ? "" : "s";
}

}  // namespace

void auto_clean_apps(const db::DbHandle& db, platform::FileProbe& probe) {
    auto logger = log::get("app");
    {
        auto guard = db->lock();
        auto outcomes = db::heal_tracked_apps(*guard);
        if (outcomes) {
            int64_t healed = 0, duplicates = 0;
            for (const auto& o : *outcomes) {
                if (o.kind == "healed") ++healed;
                if (o.kind == "duplicate") ++duplicates;
            }
            if (healed > 0 || duplicates > 0) {
                logger->info("[auto-clean] healed {} tracked app{}, {} duplicate{}", healed,
                             plural(healed), duplicates, plural(duplicates));
            }
        } else {
            logger->warn("[auto-clean] heal pass failed: {}", outcomes.error().display());
        }
    }
    std::vector<int64_t> ids;
    {
        auto guard = db->lock();
        auto stale = db::find_stale_apps(*guard, probe);
        if (!stale) {
            logger->warn("[auto-clean] find-stale pass failed: {}", stale.error().display());
            return;
        }
        for (const auto& app : *stale) ids.push_back(app.id);
    }
    if (ids.empty()) return;
    auto guard = db->lock();
    auto deleted = db::delete_apps_by_ids(*guard, ids);
    if (!deleted) {
        logger->warn("[auto-clean] prune pass failed: {}", deleted.error().display());
    } else if (*deleted > 0) {
        logger->info("[auto-clean] pruned {} app{} not installed on this machine", *deleted,
                     plural(*deleted));
    }
}

void auto_clean_sites(const db::DbHandle& db) {
    auto today = parse_ymd(today_ymd());
    if (!today) return;
    std::string cutoff = format_ymd(add_days(*today, -7));
    auto guard = db->lock();
    auto deleted = db::delete_low_usage_sites(*guard, cutoff);
    auto logger = log::get("app");
    if (!deleted) {
        logger->warn("[auto-clean-sites] pass failed: {}", deleted.error().display());
    } else if (*deleted > 0) {
        logger->info("[auto-clean-sites] pruned {} low-usage site{} not visited in 7+ days",
                     *deleted, plural(*deleted));
    }
}

void startup_cleanup_thread(db::DbHandle db, platform::FileProbe& probe) {
    auto_clean_apps(db, probe);
    auto_clean_sites(db);
}

}  // namespace quorvel::app
