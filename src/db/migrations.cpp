/*
 * Holds the schema as a fixed list of steps: scripts of CREATE ... IF NOT EXISTS statements, and
 * single ALTER TABLE statements that add or drop one column. Column steps carry their table and
 * column names beside the SQL, because in SQLite adding a column that exists, or dropping one that
 * does not, fails. Later steps lean on what earlier ones made, so the list order is the order they
 * must run in. A fresh file goes through every step just as an old one does, and each step finds
 * either nothing to do or exactly what it was written for.
 */
#include "db/migrations.h"

namespace quorvel::db {

namespace {

using Kind = MigrationStep::Kind;

// The first tables. On a fresh file this already creates foreground_usage, so the later foreground
// step finds it there and changes nothing.
constexpr std::string_view kCoreTables = R"sql(
CREATE TABLE IF NOT EXISTS apps (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bundle_id TEXT NOT NULL UNIQUE,
    display_name TEXT NOT NULL,
    category TEXT NOT NULL DEFAULT 'other',
    daily_limit_minutes INTEGER
);
CREATE TABLE IF NOT EXISTS usage_records (
    app_id INTEGER NOT NULL REFERENCES apps(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    seconds INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (app_id, date)
);
CREATE TABLE IF NOT EXISTS foreground_usage (
    bundle_id TEXT NOT NULL,
    display_name TEXT NOT NULL,
    date TEXT NOT NULL,
    seconds INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (bundle_id, date)
);
CREATE TABLE IF NOT EXISTS schedules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    days_of_week INTEGER NOT NULL,
    start_minutes INTEGER NOT NULL,
    end_minutes INTEGER NOT NULL,
    app_ids_json TEXT NOT NULL DEFAULT '[]',
    start_date TEXT,
    end_date TEXT
);
CREATE TABLE IF NOT EXISTS focus_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started_at TEXT NOT NULL,
    ended_at TEXT,
    duration_seconds INTEGER NOT NULL,
    session_type TEXT NOT NULL,
    completed INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

// Its foreground_usage indexes rely on the table from the core script; CREATE INDEX on a missing
// table fails.
constexpr std::string_view kBlocklistAndIndexes = R"sql(
CREATE TABLE IF NOT EXISTS blocked_websites (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    domain TEXT NOT NULL UNIQUE,
    added_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_blocked_websites_domain ON blocked_websites(domain);
CREATE INDEX IF NOT EXISTS idx_usage_records_date ON usage_records(date);
CREATE INDEX IF NOT EXISTS idx_focus_sessions_started_at ON focus_sessions(started_at);
CREATE INDEX IF NOT EXISTS idx_foreground_usage_date ON foreground_usage(date);
CREATE INDEX IF NOT EXISTS idx_foreground_usage_seconds ON foreground_usage(seconds);
)sql";

// Files from before foreground tracking lack the table; same definitions as above.
constexpr std::string_view kForegroundUsage = R"sql(
CREATE TABLE IF NOT EXISTS foreground_usage (
    bundle_id TEXT NOT NULL,
    display_name TEXT NOT NULL,
    date TEXT NOT NULL,
    seconds INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (bundle_id, date)
);
CREATE INDEX IF NOT EXISTS idx_foreground_usage_date ON foreground_usage(date);
CREATE INDEX IF NOT EXISTS idx_foreground_usage_seconds ON foreground_usage(seconds);
)sql";

// The second index lets a query for one date read its rows by seconds, highest first, from the
// index alone.
constexpr std::string_view kSiteTime = R"sql(
CREATE TABLE IF NOT EXISTS site_time (
    date TEXT NOT NULL,
    domain TEXT NOT NULL,
    seconds INTEGER NOT NULL DEFAULT 0,
    last_seen_at TEXT NOT NULL,
    PRIMARY KEY (date, domain)
);
CREATE INDEX IF NOT EXISTS idx_site_time_date ON site_time(date);
CREATE INDEX IF NOT EXISTS idx_site_time_seconds ON site_time(date, seconds DESC);
)sql";

// `ambient` is dropped again by a later step.
constexpr std::string_view kFocusProfiles = R"sql(
CREATE TABLE IF NOT EXISTS focus_profiles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT,
    mode TEXT NOT NULL CHECK (mode IN ('classic', 'deep', 'custom')),
    duration_minutes INTEGER NOT NULL,
    break_minutes INTEGER NOT NULL DEFAULT 0,
    cycles INTEGER NOT NULL DEFAULT 0,
    ambient TEXT,
    blocked_app_ids_json TEXT NOT NULL DEFAULT '[]',
    blocked_sites_json TEXT NOT NULL DEFAULT '[]',
    apply_blocks INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    last_used_at TEXT
);
)sql";

// Must run after both focus_profiles and the focus_sessions.profile_id column exist, since an
// index on a missing table or column fails.
constexpr std::string_view kFocusIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_focus_profiles_last_used ON focus_profiles(last_used_at DESC);
CREATE INDEX IF NOT EXISTS idx_focus_sessions_profile ON focus_sessions(profile_id);
)sql";

// The CHECK lists name the same tags as the variant tables of the context records; an insert with
// any other condition_type or action_type is refused by SQLite, and ALTER TABLE cannot change a
// CHECK.
constexpr std::string_view kContextRulesAndPatterns = R"sql(
CREATE TABLE IF NOT EXISTS context_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    is_active INTEGER NOT NULL DEFAULT 1,
    condition_type TEXT NOT NULL CHECK (condition_type IN ('app_in_focus', 'schedule_active', 'focus_mode_active')),
    condition_value TEXT NOT NULL DEFAULT '{}',
    action_type TEXT NOT NULL CHECK (action_type IN ('add_app_block', 'remove_app_block', 'add_site_block', 'remove_site_block', 'pause_all_blocks', 'resume_all_blocks')),
    action_value TEXT NOT NULL DEFAULT '{}',
    last_applied_at TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_context_rules_active ON context_rules(is_active);
CREATE TABLE IF NOT EXISTS blocked_patterns (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pattern TEXT NOT NULL,
    is_regex INTEGER NOT NULL DEFAULT 0,
    label TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    added_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_blocked_patterns_active ON blocked_patterns(is_active);
)sql";

// kind accepts only the four listed values; the descending index on generated_at serves
// newest-first reads.
constexpr std::string_view kCoachInsights = R"sql(
CREATE TABLE IF NOT EXISTS coach_insights (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL CHECK (kind IN ('observation', 'encouragement', 'pattern', 'warning')),
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    generated_at TEXT NOT NULL,
    period_start TEXT,
    period_end TEXT,
    read_at TEXT,
    is_personalized INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS idx_coach_insights_recent ON coach_insights(generated_at DESC);
)sql";

// One row per date, keyed by the date text; first_visit_at is an INTEGER, unlike the TEXT times of
// the other tables. wipe_user_tables leaves this table as it is.
constexpr std::string_view kAppVisits = R"sql(
CREATE TABLE IF NOT EXISTS app_visits (
    date TEXT PRIMARY KEY,
    first_visit_at INTEGER NOT NULL
);
)sql";

// What a block rule closed today, so that a restart still closes it again at
// once: one row per app and rule, the latest close.
constexpr std::string_view kLimitCloses = R"sql(
CREATE TABLE IF NOT EXISTS limit_closes (
    app_id INTEGER NOT NULL REFERENCES apps(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    source INTEGER NOT NULL,
    date TEXT NOT NULL,
    run INTEGER NOT NULL,
    PRIMARY KEY (app_id, kind, source)
);
)sql";

// Run top to bottom. An added NOT NULL column needs a DEFAULT, because SQLite fills every existing
// row with it; block_days_of_week gets 127, which is 0b1111111, all seven day bits from Monday
// (bit 0) to Sunday (bit 6) set. SQLite accepts the REFERENCES clause on an added column when its
// default is NULL, as profile_id's is. The ambient column made by the focus profiles script is
// dropped further down, so a fresh file makes it and removes it in the same run.
constexpr MigrationStep kSteps[] = {
    {Kind::Script, "", "", kCoreTables},
    {Kind::AddColumn, "apps", "block_mode",
     "ALTER TABLE apps ADD COLUMN block_mode TEXT NOT NULL DEFAULT 'none';"},
    {Kind::Script, "", "", kBlocklistAndIndexes},
    {Kind::AddColumn, "apps", "daily_limit_extra_minutes",
     "ALTER TABLE apps ADD COLUMN daily_limit_extra_minutes INTEGER NOT NULL DEFAULT 0;"},
    {Kind::AddColumn, "apps", "daily_limit_extra_date",
     "ALTER TABLE apps ADD COLUMN daily_limit_extra_date TEXT;"},
    {Kind::Script, "", "", kForegroundUsage},
    {Kind::Script, "", "", kSiteTime},
    {Kind::AddColumn, "apps", "block_days_of_week",
     "ALTER TABLE apps ADD COLUMN block_days_of_week INTEGER NOT NULL DEFAULT 127;"},
    {Kind::AddColumn, "apps", "block_warning_minutes",
     "ALTER TABLE apps ADD COLUMN block_warning_minutes INTEGER NOT NULL DEFAULT 5;"},
    {Kind::Script, "", "", kFocusProfiles},
    {Kind::AddColumn, "focus_sessions", "profile_id",
     "ALTER TABLE focus_sessions ADD COLUMN profile_id INTEGER REFERENCES focus_profiles(id) ON "
     "DELETE SET NULL;"},
    {Kind::AddColumn, "focus_sessions", "mode", "ALTER TABLE focus_sessions ADD COLUMN mode TEXT;"},
    {Kind::Script, "", "", kFocusIndexes},
    {Kind::Script, "", "", kContextRulesAndPatterns},
    {Kind::Script, "", "", kCoachInsights},
    {Kind::DropColumn, "focus_profiles", "ambient",
     "ALTER TABLE focus_profiles DROP COLUMN ambient;"},
    {Kind::Script, "", "", kAppVisits},
    {Kind::AddColumn, "focus_profiles", "locked",
     "ALTER TABLE focus_profiles ADD COLUMN locked INTEGER NOT NULL DEFAULT 0;"},
    {Kind::Script, "", "", kLimitCloses},
};

}  // namespace

// A view over the static array; the steps and their SQL texts live for the whole program, so
// callers may keep the span.
std::span<const MigrationStep> migration_steps() {
    return kSteps;
}

}  // namespace quorvel::db
