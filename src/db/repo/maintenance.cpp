#include "db/repo/maintenance.h"

#include <utility>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/log.h"
#include "common/text.h"
#include "common/time.h"
#include "db/records/apps.h"
#include "db/repo/apps.h"

namespace quorvel::db {

namespace {

struct Candidate {
    std::string bundle_id;
    std::string display_name;
};

// The folder part of a path (slash and backslash both separate); none for a bare name.
std::optional<std::string_view> parent_folder(std::string_view path) {
    size_t sep = path.find_last_of("/\\");
    if (sep == std::string_view::npos) return std::nullopt;
    return path.substr(0, sep);
}

// A candidate's stem for the display-name rule: not trimmed, before the last dot.
std::string candidate_stem(std::string_view bundle_id) {
    std::string name = exe_basename_untrimmed(bundle_id);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

Result<std::string> heal_cutoff() {
    std::string today = today_ymd();
    auto parsed = parse_ymd(today);
    if (!parsed) return AppError::internal(fmt::format("today is not a date: {}", today));
    return format_ymd(add_days(*parsed, -kHealCutoffDays));
}

// Re-pointing to a path another app already has would break the UNIQUE
// constraint and end the whole pass at every start.
Result<bool> taken_by_other_app(Connection& conn, std::string_view bundle_id, int64_t app_id) {
    return conn.query_row("SELECT EXISTS(SELECT 1 FROM apps WHERE bundle_id = ?1 AND id != ?2)",
                          column<bool>(0), bundle_id, app_id);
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
Result<std::optional<Found>> kin_candidate(Connection& conn, const App& app,
                                           const std::string& cutoff, ProgramKinship& kinship) {
    std::string lowered = to_lower_unicode(app.bundle_id);
    auto folder = parent_folder(lowered);
    if (!folder || folder->empty()) return std::optional<Found>();
    std::string base = exe_basename(app.bundle_id);
    QV_TRY(auto candidates,
           conn.query_list(
               "SELECT bundle_id, display_name FROM foreground_usage WHERE date >= ?1 "
               "GROUP BY bundle_id ORDER BY MAX(date) DESC LIMIT 50",
               [](const Row& row) -> Result<Candidate> {
                   Candidate out;
                   QV_TRY(out.bundle_id, row.get<std::string>(0));
                   QV_TRY(out.display_name, row.get<std::string>(1));
                   return out;
               },
               cutoff));
    std::optional<std::vector<ProgramEntryName>> own_entries;  // asked once, when needed
    std::vector<const Candidate*> neighbours;
    for (const Candidate& candidate : candidates) {
        std::string candidate_lowered = to_lower_unicode(candidate.bundle_id);
        auto candidate_folder = parent_folder(candidate_lowered);
        std::string candidate_base = exe_basename(candidate.bundle_id);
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
        QV_TRY(bool taken, taken_by_other_app(conn, candidate.bundle_id, app.id));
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
    for (const Candidate* neighbour : neighbours) {
        QV_TRY(bool taken, taken_by_other_app(conn, neighbour->bundle_id, app.id));
        if (taken) continue;
        return std::optional<Found>(
            Found{neighbour->bundle_id, fmt::format("beside it in its own folder {}", *folder)});
    }
    return std::optional<Found>();
}

Result<std::optional<std::string>> display_name_candidate(Connection& conn, const App& app,
                                                          const std::string& name,
                                                          const std::string& cutoff) {
    QV_TRY(auto candidates, conn.query_list("SELECT bundle_id FROM foreground_usage "
                                            "WHERE date >= ?1 GROUP BY bundle_id "
                                            "ORDER BY MAX(date) DESC LIMIT 50",
                                            column<std::string>(0), cutoff));
    for (const std::string& candidate : candidates) {
        if (candidate_stem(candidate) != name) continue;
        QV_TRY(bool taken, taken_by_other_app(conn, candidate, app.id));
        if (taken) continue;
        return std::optional<std::string>(candidate);
    }
    return std::optional<std::string>();
}

// Other apps named like this one: those whose whole name is its first word,
// then those whose name contains that word.
Result<std::vector<int64_t>> similar_app_ids(Connection& conn, const App& app,
                                             std::string_view word) {
    QV_TRY(std::vector<int64_t> ids,
           conn.query_list("SELECT id FROM apps WHERE id != ?1 "
                           "AND LOWER(display_name) = ?2 COLLATE NOCASE "
                           "AND LOWER(display_name) != LOWER(?3) COLLATE NOCASE ORDER BY id ASC",
                           column<int64_t>(0), app.id, word, app.display_name));
    // The exact ids are left out through numbered parameters ?4, ?5, ...
    std::string excluded;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) excluded += ",";
        excluded += fmt::format("?{}", i + 4);
    }
    std::string sql = fmt::format(
        "SELECT id FROM apps WHERE id != ?1 AND id NOT IN ({}) "
        "AND (LOWER(display_name) LIKE ?2 ESCAPE '\\' OR LOWER(display_name) = ?3) "
        "ORDER BY id ASC",
        excluded);
    QV_TRY(Statement stmt, conn.prepare(sql));
    QV_CHECK(stmt.bind(1, app.id));
    QV_CHECK(stmt.bind(2, "%" + escape_like(word) + "%"));
    QV_CHECK(stmt.bind(3, word));
    for (size_t i = 0; i < ids.size(); ++i) {
        QV_CHECK(stmt.bind(static_cast<int>(i + 4), ids[i]));
    }
    std::vector<int64_t> similar;
    while (true) {
        QV_TRY(bool has_row, stmt.step());
        if (!has_row) break;
        QV_TRY(int64_t id, stmt.row().get<int64_t>(0));
        similar.push_back(id);
    }
    ids.insert(ids.end(), similar.begin(), similar.end());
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

std::string sql_placeholders(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
    return out;
}

Result<std::vector<HealOutcome>> heal_tracked_apps(Connection& conn, ProgramKinship& kinship) {
    static const std::string sql = fmt::format(
        "SELECT {} FROM apps WHERE daily_limit_minutes IS NOT NULL AND daily_limit_minutes > 0",
        app_columns());
    QV_TRY(std::vector<App> apps, conn.query_list(sql, app_from_row));
    QV_TRY(std::string cutoff, heal_cutoff());

    std::vector<HealOutcome> outcomes;
    for (const App& app : apps) {
        HealOutcome outcome{app.id, app.display_name, app.bundle_id, "", std::nullopt, {}};
        QV_TRY(bool recent, conn.query_row("SELECT EXISTS( SELECT 1 FROM usage_records "
                                           "WHERE app_id = ?1 AND date >= ?2 )",
                                           column<bool>(0), app.id, cutoff));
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
            QV_CHECK(conn.execute("UPDATE apps SET bundle_id = ?1 WHERE id = ?2", found->bundle_id,
                                  app.id));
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

Result<std::vector<StaleApp>> find_stale_apps(Connection& conn, platform::FileProbe& probe) {
    static const std::string sql = fmt::format("SELECT {} FROM apps", app_columns());
    QV_TRY(std::vector<App> apps, conn.query_list(sql, app_from_row));
    std::vector<StaleApp> stale;
    for (const App& app : apps) {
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

Result<int64_t> delete_low_usage_sites(Connection& conn, std::string_view cutoff) {
    return conn.execute(
        "DELETE FROM site_time WHERE domain NOT IN (SELECT domain FROM blocked_websites) AND "
        "domain IN ( "
        "SELECT domain FROM site_time GROUP BY domain HAVING SUM(seconds) < 60 AND MAX(date) < ?1 "
        ")",
        cutoff);
}

Result<int64_t> delete_apps_by_ids(Connection& conn, const std::vector<int64_t>& ids) {
    if (ids.empty()) return int64_t{0};
    QV_TRY(Statement stmt, conn.prepare(fmt::format("DELETE FROM apps WHERE id IN ({})",
                                                    sql_placeholders(ids.size()))));
    for (size_t i = 0; i < ids.size(); ++i) {
        QV_CHECK(stmt.bind(static_cast<int>(i + 1), ids[i]));
    }
    QV_TRY(bool has_row, stmt.step());
    (void)has_row;
    return conn.changes();
}

}  // namespace quorvel::db
