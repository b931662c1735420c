/*
 * Runs the start-up cleanup passes. It adapts the platform's program entries to the ProgramKinship
 * questions the heal pass asks, then heals tracked apps, prunes apps whose program file is gone,
 * and drops low-usage sites. Each step takes the database lock only around its own reads and
 * writes, so the lock is released between heal, stale search and delete, and other work can run in
 * between. Failures are logged under the pass's tag and never returned; a failed stale search
 * skips the prune.
 */
#include "app/startup_cleanup.h"

#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "common/time.h"
#include "db/repo/maintenance.h"

namespace quorvel::app {

namespace {

// Suffix for a count in log text: 1 gives "app", while 0 or 2 give "apps".
std::string_view plural(int64_t n) {
    return n == 1 ? "" : "s";
}

class PlatformKinship final : public ProgramKinship {
  public:
    explicit PlatformKinship(std::unique_ptr<platform::ProgramEntries> entries)
        : entries_(std::move(entries)) {}

    bool is_shared_folder(std::string_view folder) override {
        return entries_->is_shared_folder(folder);
    }

    std::vector<ProgramEntryName> entries_of(std::string_view program) override {
        std::vector<ProgramEntryName> out;
        for (platform::LauncherEntry& entry : entries_->entries_of(program)) {
            // Keeps only the file id and window class of each launcher entry, the two names
            // shared_entry compares when deciding that two programs are one.
            out.push_back({std::move(entry.file_id), std::move(entry.window_class)});
        }
        return out;
    }

  private:
    std::unique_ptr<platform::ProgramEntries> entries_;
};

}  // namespace

std::unique_ptr<ProgramKinship> program_kinship(std::unique_ptr<platform::ProgramEntries> entries) {
    return std::make_unique<PlatformKinship>(std::move(entries));
}

void auto_clean_apps(const db::DbHandle& db, platform::FileProbe& probe) {
    // Made per pass: the entries are read on the first question, and not kept.
    auto kinship = program_kinship(platform::make_program_entries());
    auto_clean_apps(db, probe, *kinship);
}

void auto_clean_apps(const db::DbHandle& db, platform::FileProbe& probe, ProgramKinship& kinship) {
    auto logger = log::get("app");
    {
        auto guard = db->lock();
        auto outcomes = heal_tracked_apps(*guard, kinship);
        if (outcomes) {
            // Only the outcomes that changed or flagged something are counted; "already_good" and
            // "not_found" pass without a log line.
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
    // Heal runs first and its lock is released before the stale search, so an app the heal
    // re-pointed is probed at its new path rather than pruned for its old one.
    std::vector<int64_t> ids;
    {
        auto guard = db->lock();
        auto stale = find_stale_apps(*guard, probe);
        if (!stale) {
            logger->warn("[auto-clean] find-stale pass failed: {}", stale.error().display());
            return;
        }
        for (const auto& app : *stale) ids.push_back(app.id);
    }
    // Nothing stale: the delete and its lock are skipped.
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
    // A today that does not parse ends the pass with no log line.
    auto today = parse_ymd(today_ymd());
    if (!today) return;
    // The cutoff is seven days before today, as a %Y-%m-%d text; which sites count as low usage is
    // decided by delete_low_usage_sites.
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

// Apps first, then sites. Each pass swallows its own failure, so a failed app pass still lets the
// site pass run.
void startup_cleanup_thread(db::DbHandle db, platform::FileProbe& probe) {
    auto_clean_apps(db, probe);
    auto_clean_sites(db);
}

}  // namespace quorvel::app
