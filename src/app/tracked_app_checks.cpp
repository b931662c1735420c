#include "app/tracked_app_checks.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/log.h"
#include "common/text.h"
#include "common/time.h"
#include "db/records/apps.h"
#include "db/repo/maintenance.h"
#include "domain/foreground/program_key.h"

namespace quorvel::app {

namespace {

// The folder part of a path (slash and backslash both separate); none for a bare name.
std::optional<std::string_view> parent_folder(std::string_view path) {
    size_t sep = path.find_last_of("/\\");
    if (sep == std::string_view::npos) return std::nullopt;
    return path.substr(0, sep);
}

Result<std::string> heal_cutoff() {
    std::string today = today_ymd();
    auto parsed = parse_ymd(today);
    if (!parsed) return AppError::internal(fmt::format("today is not a date: {}", today));
    return format_ymd(add_days(*parsed, -kHealCutoffDays));
}

// A program found for an app, and why it is taken for the same one.
struct Found {
    std::string bundle_id;
    std::string why;
};

// Why two programs are the same application by their launcher entries: one
// file id, or one declared window class; none when they share neither.
std::optional<std::string> shared_entry(const std::vector<ProgramEntryName>& ours,
                                        const std::vector<ProgramEntryName>& theirs) {
    for (const ProgramEntryName& a : ours) {
        for (const ProgramEntryName& b : theirs) {
            if (!a.file_id.empty() && equals_ignore_ascii_case(a.file_id, b.file_id)) {
                return fmt::format("same desktop entry {}", a.file_id);
            }
        }
    }
    for (const ProgramEntryName& a : ours) {
        for (const ProgramEntryName& b : theirs) {
            if (!a.window_class.empty() &&
                equals_ignore_ascii_case(a.window_class, b.window_class)) {
                return fmt::format("same window class {} in their desktop entries", a.window_class);
            }
        }
    }
    return std::nullopt;
}

// The program seen since the cutoff that is plainly this app's: first one with
// its file name in another folder or one of its launcher entries (most recently
// seen first), else one beside it in a folder of its own. A neighbour in a
// folder that many programs share (/usr/bin) is a stranger, however recent.
Result<std::optional<Found>> kin_candidate(db::Connection& conn, const db::App& app,
                                           const std::string& cutoff, ProgramKinship& kinship) {
    std::string lowered = to_lower_unicode(app.bundle_id);
    auto folder = parent_folder(lowered);
    if (!folder || folder->empty()) return std::optional<Found>();
    std::string base = domain::exe_basename(app.bundle_id);
    QV_TRY(auto candidates, db::list_recent_programs(conn, cutoff));
    std::optional<std::vector<ProgramEntryName>> own_entries;  // asked once, when needed
    std::vector<const db::RecentProgram*> neighbours;
    for (const db::RecentProgram& candidate : candidates) {
        std::string candidate_lowered = to_lower_unicode(candidate.bundle_id);
        auto candidate_folder = parent_folder(candidate_lowered);
        std::string candidate_base = domain::exe_basename(candidate.bundle_id);
        if (candidate_base.empty()) continue;
        bool same_folder = candidate_folder && *candidate_folder == *folder;
        if (same_folder && candidate_base == base) continue;  // itself
        std::optional<std::string> why;
        if (candidate_base == base) {
            if (!candidate_folder || candidate_folder->empty()) continue;
            why = "same file name in another folder";
        } else {
            if (same_folder) neighbours.push_back(&candidate);
            if (!own_entries) own_entries = kinship.entries_of(app.bundle_id);
            if (!own_entries->empty()) {
                why = shared_entry(*own_entries, kinship.entries_of(candidate.bundle_id));
            }
        }
        if (!why) continue;
        // Re-pointing to a path another app already has would break the UNIQUE
        // constraint and end the whole pass at every start.
        QV_TRY(bool taken, db::bundle_id_taken_by_other_app(conn, candidate.bundle_id, app.id));
        if (taken) continue;
        return std::optional<Found>(Found{candidate.bundle_id, std::move(*why)});
    }
    if (neighbours.empty()) return std::optional<Found>();
    if (kinship.is_shared_folder(*folder)) {
        log::get("db")->info(
            "[heal] tracked app id={} ({}): passed over {} program(s) beside it in the shared "
            "folder {}, the latest '{}'",
            app.id, app.display_name, neighbours.size(), *folder, neighbours.front()->bundle_id);
        return std::optional<Found>();
    }
    for (const db::RecentProgram* neighbour : neighbours) {
        QV_TRY(bool taken, db::bundle_id_taken_by_other_app(conn, neighbour->bundle_id, app.id));
        if (taken) continue;
        return std::optional<Found>(
            Found{neighbour->bundle_id, fmt::format("beside it in its own folder {}", *folder)});
    }
    return std::optional<Found>();
}

Result<std::optional<std::string>> display_name_candidate(db::Connection& conn, const db::App& app,
                                                          const std::string& name,
                                                          const std::string& cutoff) {
    QV_TRY(auto candidates, db::list_recent_program_ids(conn, cutoff));
    for (const std::string& candidate : candidates) {
        if (domain::display_name_stem(candidate) != name) continue;
        QV_TRY(bool taken, db::bundle_id_taken_by_other_app(conn, candidate, app.id));
        if (taken) continue;
        return std::optional<std::string>(candidate);
    }
    return std::optional<std::string>();
}

// Other apps named like this one: those whose whole name is its first word,
// then those whose name contains that word.
Result<std::vector<int64_t>> similar_app_ids(db::Connection& conn, const db::App& app,
                                             std::string_view word) {
    QV_TRY(std::vector<int64_t> ids, db::list_apps_named(conn, app.id, word, app.display_name));
    QV_TRY(std::vector<int64_t> containing, db::list_apps_with_name_containing(conn, app.id, word));
    size_t exact = ids.size();
    for (int64_t id : containing) {
        if (std::find(ids.begin(), ids.begin() + exact, id) == ids.begin() + exact) {
            ids.push_back(id);
        }
    }
    return ids;
}

// The bundle_id as a file path: a trailing ",digits" icon index in its last
// component is not part of the file name.
std::string stale_check_path(std::string_view bundle_id) {
    size_t sep = bundle_id.find_last_of("/\\");
    size_t last = sep == std::string_view::npos ? 0 : sep + 1;
    size_t comma = bundle_id.rfind(',');
    if (comma == std::string_view::npos || comma < last || comma + 1 == bundle_id.size()) {
        return std::string(bundle_id);
    }
    for (char c : bundle_id.substr(comma + 1)) {
        if (c < '0' || c > '9') return std::string(bundle_id);
    }
    return std::string(bundle_id.substr(0, comma));
}

}  // namespace

Result<std::vector<HealOutcome>> heal_tracked_apps(db::Connection& conn, ProgramKinship& kinship) {
    QV_TRY(std::vector<db::App> apps, db::list_limited_apps(conn));
    QV_TRY(std::string cutoff, heal_cutoff());

    std::vector<HealOutcome> outcomes;
    for (const db::App& app : apps) {
        HealOutcome outcome{app.id, app.display_name, app.bundle_id, "", std::nullopt, {}};
        QV_TRY(bool recent, db::has_usage_since(conn, app.id, cutoff));
        if (recent) {
            outcome.kind = "already_good";
            outcomes.push_back(std::move(outcome));
            continue;
        }
        std::string name = to_lower_unicode(trim_unicode(app.display_name));
        QV_TRY(std::optional<Found> found, kin_candidate(conn, app, cutoff, kinship));
        if (!found && !name.empty()) {
            QV_TRY(auto named, display_name_candidate(conn, app, name, cutoff));
            if (named)
                found = Found{std::move(*named), "the program's file name is its display name"};
        }
        if (found) {
            QV_CHECK(db::set_app_bundle_id(conn, app.id, found->bundle_id));
            auto logger = log::get("db");
            logger->info("healed tracked app id={} ({}): bundle_id '{}' → '{}'", app.id,
                         app.display_name, app.bundle_id, found->bundle_id);
            logger->info("[heal] id={}: {}", app.id, found->why);
            outcome.kind = "healed";
            outcome.new_bundle_id = std::move(found->bundle_id);
        } else if (name.empty()) {
            outcome.kind = "not_found";
        } else {
            QV_TRY(outcome.duplicate_ids, similar_app_ids(conn, app, first_word(name)));
            outcome.kind = outcome.duplicate_ids.empty() ? "not_found" : "duplicate";
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

Result<std::vector<StaleApp>> find_stale_apps(db::Connection& conn, platform::FileProbe& probe) {
    QV_TRY(std::vector<db::App> apps, db::list_apps_by_id(conn));
    std::vector<StaleApp> stale;
    for (const db::App& app : apps) {
        if (app.bundle_id.find_first_of("\\/:") == std::string::npos) continue;
        std::string path = stale_check_path(app.bundle_id);
        platform::PathProbe probed = probe.probe(path);
        if (probed.state == platform::PathState::Unknown) {
            // Unreachable is not gone: deleting would take the app's history with it.
            log::get("db")->debug("stale check skipped for {}: {}", path, probed.detail);
            continue;
        }
        if (probed.state != platform::PathState::NotFound) continue;
        stale.push_back(StaleApp{app.id, app.display_name, app.bundle_id, app.daily_limit_minutes});
    }
    return stale;
}

}  // namespace quorvel::app
