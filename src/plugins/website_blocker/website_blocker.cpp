/*
 * Applies the blocked-site list to the hosts file and runs timed blocks and timed unblocks. Every
 * write goes through rewrite. It reads and decodes the hosts file, replaces the managed section,
 * encodes the text in its original form, writes a temporary file beside the hosts file and
 * replaces the original with it. The list written is the stored rows minus the domains with a
 * temporary unblock in force. A timed block records the row it created, so its timer deletes only
 * that row. Timers run detached, each holding a shared pointer to the blocker and counted in
 * timers_running_.
 */
#include "plugins/website_blocker/website_blocker.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>

#include "common/clock.h"
#include "common/log.h"
#include "common/periodic_thread.h"
#include "db/repo/sites.h"
#include "plugins/website_blocker/hosts_text.h"

namespace quorvel::plugins {

namespace {

auto logger() {
    return log::get("website_blocker");
}

}  // namespace

bool spawn_detached_timer(std::function<void()> body) {
    return spawn_detached("website_blocker", "website blocker timer", std::move(body));
}

// Permission failures get the elevation hint; any other failure keeps the platform's text as an IO
// error.
AppError map_hosts_io_error(std::string_view hosts_path, const platform::HostsIoError& error) {
    if (error.permission_denied) {
        return AppError::permission_denied(fmt::format(
            "writing to {} requires elevated permissions. {}", hosts_path, kElevationHint));
    }
    return AppError::io(error.text);
}

Result<void> WebsiteBlocker::apply_website_blocklist(const std::vector<std::string>& domains) {
    // in_force also drops expired unblocks from the registry as it reads.
    auto unblocked = deps_.unblocks.in_force(unix_seconds_now());
    std::vector<std::string> kept;
    kept.reserve(domains.size());
    for (const auto& domain : domains) {
        bool lifted = std::any_of(unblocked.begin(), unblocked.end(),
                                  [&domain](const auto& entry) { return entry.first == domain; });
        if (!lifted) kept.push_back(domain);
    }
    return rewrite(kept);
}

Result<void> WebsiteBlocker::rewrite(const std::vector<std::string>& domains) {
    platform::HostsFiles& files = *deps_.hosts;
    // Locating and the existence check run before the file lock. Reading, encoding, writing and
    // replacing are serialised, so two rewrites in this process never share the one temporary
    // name.
    QV_TRY(std::string path, files.locate());
    if (!files.exists(path))
        return AppError::not_found(fmt::format("hosts file not found at {}", path));

    std::lock_guard lock(file_mu_);
    auto bytes = files.read(path);
    if (!bytes) return map_hosts_io_error(path, bytes.error());
    HostsText text = decode_hosts_bytes(*bytes);
    text.text = rewrite_hosts_text(text.text, domains);
    std::string encoded = encode_hosts_text(text);

    std::filesystem::path hosts(path);
    // The temporary file sits in the hosts file's own folder and is named after it plus the
    // process id.
    std::string temp =
        (hosts.parent_path() /
         fmt::format("{}.quorvel-{}.tmp", hosts.filename().string(), files.process_id()))
            .string();
    if (auto written = files.write_temp(temp, encoded, path); !written) {
        // A half-written temporary file is of no use to anyone.
        files.remove(temp);
        return map_hosts_io_error(path, written.error());
    }
    // A failed replace leaves the original in place and removes the temporary file.
    if (auto replaced = files.replace(temp, path); !replaced) {
        files.remove(temp);
        return map_hosts_io_error(path, replaced.error());
    }
    return {};
}

Result<std::vector<std::string>> stored_blocklist(const db::DbHandle& db) {
    // The database lock is held only for the listing.
    auto guard = db->lock();
    QV_TRY(auto rows, db::list_blocked_websites(*guard));
    std::vector<std::string> domains;
    domains.reserve(rows.size());
    for (auto& row : rows) domains.push_back(std::move(row.domain));
    return domains;
}

Result<std::vector<std::string>> WebsiteBlocker::stored_list() {
    return stored_blocklist(deps_.db);
}

Result<void> WebsiteBlocker::apply_stored_list() {
    // Writing an empty section for a list that could not be read would lift
    // every block at once.
    QV_TRY(auto domains, stored_list());
    return apply_website_blocklist(domains);
}

bool WebsiteBlocker::start_timer(std::function<void(WebsiteBlocker&)> body) {
    // The counter rises before spawning and is undone when no spawner is set or spawning fails.
    ++timers_running_;
    auto self = shared_from_this();
    // The lambda holds `self`, so the blocker lives until the timer ends even if its owner drops
    // it.
    bool started = deps_.spawn_timer && deps_.spawn_timer([self, body = std::move(body)] {
        // The destructor decrements the counter even when `body` throws.
        struct Done {
            WebsiteBlocker& blocker;
            ~Done() { --blocker.timers_running_; }
        } done{*self};
        body(*self);
    });
    if (!started) --timers_running_;
    return started;
}

Result<void> WebsiteBlocker::block_temporarily(std::string_view site, int64_t minutes) {
    if (site.empty()) return AppError::invalid("site is empty");
    std::string name(site);

    // Looking and inserting under one hold tells a row this call creates
    // from one the user already had, which must outlive the timed block.
    struct Stored {
        int64_t id = 0;
        bool created = false;
    };
    auto stored = [&]() -> Result<Stored> {
        auto guard = deps_.db->lock();
        QV_TRY(auto before, db::list_blocked_websites(*guard));
        for (const auto& row : before) {
            if (row.domain == name) return Stored{row.id, false};
        }
        QV_CHECK(db::add_blocked_website(*guard, name));
        QV_TRY(auto after, db::list_blocked_websites(*guard));
        for (const auto& row : after) {
            if (row.domain == name) return Stored{row.id, true};
        }
        // The row was inserted but is not in the list read back.
        return AppError::internal(fmt::format("blocked website {} vanished after insert", name));
    }();
    if (!stored) {
        logger()->warn("block_temporarily: add_blocked_website({}) failed: {}", name,
                       stored.error().display());
        return stored.error();
    }

    // If the hosts write fails, a row this call created is deleted again, so the table does not
    // hold a block the file lacks; a row that already existed is kept.
    if (auto applied = apply_stored_list(); !applied) {
        if (stored->created) {
            auto rolled_back = [&] {
                auto guard = deps_.db->lock();
                return db::delete_blocked_website_by_id(*guard, stored->id);
            }();
            if (!rolled_back) {
                logger()->warn("block_temporarily: rollback delete_blocked_website({}) failed: {}",
                               name, rolled_back.error().display());
            }
        }
        return applied.error();
    }

    // Minutes outside 1 to kMaxTimedBlockMinutes make the block permanent, and then no timer
    // starts.
    bool timed = minutes >= 1 && minutes <= kMaxTimedBlockMinutes;
    uint64_t timer = 0;  // 0: this block removes no row when it ends
    {
        std::lock_guard lock(owned_mu_);
        auto it = owned_.find(name);
        // A row counts as ours when this call created it, or when an earlier timed block of ours
        // holds the same id.
        bool ours = stored->created || (it != owned_.end() && it->second.id == stored->id);
        if (ours && timed) {
            // The latest timed block of a row decides when it ends.
            timer = ++next_timer_;
            owned_[name] = OwnedRow{stored->id, timer};
        } else if (ours) {
            owned_.erase(name);  // now permanent
        }
    }
    if (timed) {
        // The timer starts only after the hosts write has succeeded; if it cannot start, the row
        // stays blocked with no end.
        bool started = start_timer([name, minutes, timer](WebsiteBlocker& self) {
            self.auto_unblock_thread(name, minutes, timer);
        });
        if (!started) {
            logger()->warn("block_temporarily: could not start the timer for {}; the block stays",
                           name);
        }
    }
    return {};
}

void WebsiteBlocker::auto_unblock_thread(const std::string& site, int64_t minutes, uint64_t timer) {
    // A cut-short sleep means the program is ending; the row then stays.
    if (!deps_.sleeper.sleep_for(std::chrono::minutes(minutes))) return;

    std::optional<int64_t> row;
    {
        std::lock_guard lock(owned_mu_);
        auto it = owned_.find(site);
        // The row is deleted only while this very timer still owns it; a later permanent or timed
        // block has erased or replaced the entry. The hosts file is re-applied either way.
        if (timer != 0 && it != owned_.end() && it->second.timer == timer) {
            row = it->second.id;
            owned_.erase(it);
        }
    }
    if (row) {
        auto deleted = [&] {
            auto guard = deps_.db->lock();
            return db::delete_blocked_website_by_id(*guard, *row);
        }();
        if (!deleted) {
            logger()->warn("auto-unblock: delete_blocked_website({}) failed: {}", site,
                           deleted.error().display());
        }
    }
    if (auto applied = apply_stored_list(); !applied) {
        logger()->warn("auto-unblock: re-apply after expiring {} failed: {}", site,
                       applied.error().display());
    }
    logger()->info("auto-unblocked {} after {} minute{}", site, minutes, minutes == 1 ? "" : "s");
}

Result<uint64_t> WebsiteBlocker::unblock_temporarily(std::string_view site, int64_t minutes) {
    if (site.empty()) return AppError::invalid("site is empty");
    std::string name(site);
    // Out-of-range minutes are clamped into kMinUnblockMinutes to kMaxUnblockMinutes.
    int64_t clamped = std::clamp(minutes, kMinUnblockMinutes, kMaxUnblockMinutes);

    QV_TRY(auto domains, stored_list());
    // The new unblock is registered only after this write, so the site is taken out of the list
    // here by exact match.
    std::erase(domains, name);
    QV_CHECK(apply_website_blocklist(domains));

    // Expiry in Unix seconds: a clamped 15 minutes at now 1000 gives 1900.
    uint64_t until = unix_seconds_now() + static_cast<uint64_t>(clamped) * 60;
    deps_.unblocks.add_temporary_unblock(name, until);
    deps_.subscribers.notify_blocklist_changed();
    // The timer carries `until`, so it removes only an entry ending no later than this unblock.
    bool started = start_timer([name, clamped, until](WebsiteBlocker& self) {
        self.reblock_thread(name, clamped, until);
    });
    if (!started) {
        logger()->warn("unblock_temporarily: could not start the re-block timer for {}", name);
    }
    // The expiry is returned even when the re-block timer did not start; in_force then drops the
    // entry once its time has passed, at a later write.
    return until;
}

void WebsiteBlocker::reblock_thread(const std::string& site, int64_t minutes, uint64_t until) {
    // A cut-short sleep returns without re-blocking.
    if (!deps_.sleeper.sleep_for(std::chrono::minutes(minutes))) return;

    // Out of the registry first, so the rewrite below puts the site back;
    // a later, longer unblock of the same site keeps its entry and stays out.
    deps_.unblocks.remove_temporary_unblock_ending_by(site, until);
    if (auto applied = apply_stored_list(); !applied) {
        logger()->warn("re-apply after temporary unblock of {} failed: {}", site,
                       applied.error().display());
    }
    deps_.subscribers.notify_blocklist_changed();
    logger()->info("re-blocked {} after temporary unblock window", site);
}

}  // namespace quorvel::plugins
