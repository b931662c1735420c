// What the shared connection publishes for the writes made under its lock, on
// a real migrated file: the tables SQLite reports, and the writes it does not.
#include "db/changes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/db_fixture.h"

namespace quorvel::db {
namespace {

using test::DbTest;

constexpr std::string_view kSeed =
    "INSERT INTO apps (id, bundle_id, display_name) VALUES (1, 'game', 'Game');"
    "INSERT INTO usage_records (app_id, date, seconds) VALUES (1, '2024-05-01', 60);"
    "INSERT INTO blocked_websites (domain, added_at) VALUES ('a.example', 'x');"
    "INSERT INTO schedules (name, days_of_week, start_minutes, end_minutes)"
    "  VALUES ('night', 127, 0, 60);"
    "INSERT INTO app_settings (key, value) VALUES ('theme', 'dark');";

std::string names(const std::vector<Changes>& list) {
    std::string out;
    for (Changes c : list) out += "[" + to_string(c) + "]";
    return out;
}

// A seeded file and a listener that hears every kind.
class ChangesTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        exec(std::string(kSeed));
        subscription_ = db_->notices().subscribe(
            Changes::all(), [this](Changes changes) { published_.push_back(changes); });
    }

    std::vector<Changes> published_;
    ChangeSubscription subscription_;
};

// One hold of the lock as a command makes it; what it published. Fails the
// test when anything was published while the lock was held.
std::vector<Changes> write(const DbHandle& db, const std::vector<Changes>& published,
                           std::string_view sql) {
    size_t before = published.size();
    {
        auto guard = db->lock();
        auto done = guard->execute_batch(sql);
        EXPECT_TRUE(done.has_value()) << done.error().display() << "\n" << sql;
        EXPECT_EQ(published.size(), before) << "published under the lock: " << sql;
    }
    return {published.begin() + static_cast<std::ptrdiff_t>(before), published.end()};
}

TEST(ChangesRecordingTest, EachHoldPublishesOnceWhatItsWritesChanged) {
    const Changes all = Changes::all();
    struct Case {
        std::string_view sql;
        Changes expected;
        // Counts what must be gone after the write.
        std::string_view gone = {};
    };
    const Case cases[] = {
        {"INSERT INTO apps (bundle_id, display_name) VALUES ('mail', 'Mail')",
         Change::Apps | Change::Limits},
        {"UPDATE apps SET daily_limit_minutes = 30 WHERE id = 1", Change::Apps | Change::Limits},
        {"UPDATE apps SET block_mode = 'hard' WHERE id = 1", Change::Apps | Change::Limits},
        // The usage rows go with the app, through the foreign key.
        {"DELETE FROM apps WHERE id = 1", Change::Apps | Change::Limits | Change::Usage},
        {"INSERT INTO usage_records VALUES (1, '2024-05-01', 5)"
         " ON CONFLICT (app_id, date) DO UPDATE SET seconds = excluded.seconds",
         Change::Usage},
        {"INSERT INTO foreground_usage VALUES ('game', 'Game', '2024-05-02', 5)", Change::Usage},
        {"UPDATE schedules SET enabled = 0", Change::Schedules},
        {"INSERT INTO blocked_websites (domain, added_at) VALUES ('b.example', 'x')",
         Change::Blocklist},
        {"INSERT INTO blocked_patterns (pattern, added_at) VALUES ('*.example', 'x')",
         Change::Blocklist},
        {"INSERT INTO app_settings VALUES ('theme', 'light')"
         " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
         Change::Settings},
        {"INSERT INTO focus_sessions (started_at, duration_seconds, session_type)"
         " VALUES ('x', 60, 'focus')",
         Change::Focus},
        {"INSERT INTO site_time VALUES ('2024-05-02', 'a.example', 5, 'x')", Change::SiteTime},
        {"INSERT INTO app_visits VALUES ('2024-05-02', 1)", Change::Visits},
        // The monitor's record of its closes tells nobody.
        {"INSERT INTO limit_closes VALUES (1, 'daily_limit', 0, '2024-05-02', 1)", Changes()},
        // Several writes in one hold: one notice with all of them.
        {"UPDATE apps SET category = 'games'; DELETE FROM schedules WHERE id > 0",
         Change::Apps | Change::Limits | Change::Schedules},
        // The rows a REPLACE removes are not reported; the row it puts in
        // their place is, and it is of the same table.
        {"INSERT OR REPLACE INTO blocked_websites (domain, added_at) VALUES ('a.example', 'y')",
         Change::Blocklist},
        {"REPLACE INTO app_settings VALUES ('theme', 'light')", Change::Settings},
        // A table emptied whole (no WHERE) is still emptied row by row, so
        // each row is reported; as are the rows its foreign keys take along.
        {"DELETE FROM schedules", Change::Schedules, "SELECT COUNT(*) FROM schedules"},
        {"DELETE FROM blocked_websites", Change::Blocklist,
         "SELECT COUNT(*) FROM blocked_websites"},
        {"DELETE FROM apps", Change::Apps | Change::Limits | Change::Usage,
         "SELECT COUNT(*) FROM usage_records"},
        // A table not named in the map counts as every kind.
        {"CREATE TEMP TABLE scratch (k TEXT); INSERT INTO scratch VALUES ('a')", all},
        // A table without rowids reports nothing; the engine's count of rows
        // changed gives it away.
        {"CREATE TABLE notes (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID;"
         "INSERT INTO notes VALUES ('k', 'v')",
         all},
        // Reads, and writes that change no row, publish nothing.
        {"SELECT * FROM apps; SELECT COUNT(*) FROM schedules", Changes()},
        {"UPDATE apps SET category = 'x' WHERE id = 99", Changes()},
        {"INSERT INTO blocked_websites (domain, added_at) VALUES ('a.example', 'z')"
         " ON CONFLICT(domain) DO NOTHING",
         Changes()},
        // Schema changes still happen (a drop asks to delete the whole table).
        {"CREATE TABLE extra (a); DROP TABLE extra; CREATE VIEW seen AS SELECT 1; DROP VIEW seen",
         Changes(), "SELECT COUNT(*) FROM sqlite_schema WHERE name IN ('extra', 'seen')"},
    };
    for (const Case& c : cases) {
        // A fresh file for each case.
        test::TempDir dir;
        auto opened = open_database(dir.file("quorvel.sqlite"));
        ASSERT_TRUE(opened.has_value()) << opened.error().display();
        DbHandle db = *opened;
        {
            auto guard = db->lock();
            ASSERT_TRUE(guard->execute_batch(kSeed).has_value());
        }
        std::vector<Changes> published;
        auto subscription =
            db->notices().subscribe(Changes::all(), [&](Changes ch) { published.push_back(ch); });
        std::vector<Changes> expected;
        if (!c.expected.empty()) expected.push_back(c.expected);
        auto got = write(db, published, c.sql);
        EXPECT_EQ(got, expected) << c.sql << "\npublished " << names(got);
        if (!c.gone.empty()) {
            auto guard = db->lock();
            EXPECT_EQ(guard->query_row(c.gone, column<int64_t>(0)).value_or(-1), 0) << c.sql;
        }
    }
}

TEST_F(ChangesTest, AFailedWriteStillPublishesAndMissesNothingBesideIt) {
    std::vector<Changes> published;
    {
        auto guard = db_->lock();
        // The second row breaks the unique domain: the statement takes the first back.
        EXPECT_FALSE(guard
                         ->execute_batch("INSERT INTO blocked_websites (domain, added_at) VALUES "
                                         "('new.example', 'x'), ('a.example', 'x')")
                         .has_value());
        ASSERT_TRUE(guard->execute_batch("DELETE FROM schedules").has_value());
    }
    ASSERT_EQ(published_.size(), 1u);
    EXPECT_TRUE(published_[0].has(Change::Schedules)) << names(published_);
    EXPECT_TRUE(published_[0].has(Change::Blocklist)) << names(published_);
}

TEST_F(ChangesTest, EveryTableOfTheSchemaHasItsOwnKinds) {
    // A table left out would publish every kind on each write to it.
    auto guard = db_->lock();
    auto tables = guard->query_list(
        "SELECT name, wr FROM pragma_table_list WHERE schema = 'main' AND type = 'table'"
        " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
        [](const Row& row) -> Result<std::pair<std::string, bool>> {
            QV_TRY(std::string name, row.get<std::string>(0));
            QV_TRY(bool without_rowid, row.get<bool>(1));
            return std::pair{name, without_rowid};
        });
    ASSERT_TRUE(tables.has_value()) << tables.error().display();
    EXPECT_GE(tables->size(), 13u);
    for (const auto& [name, without_rowid] : *tables) {
        Changes kinds = changes_of_table(name);
        // Only the monitor reads its record of closes: a write there wakes nobody.
        EXPECT_EQ(kinds.empty(), name == "limit_closes") << name;
        EXPECT_NE(kinds, Changes::all()) << name << " has no kind of its own";
        // The update hook is silent for such a table: every write to it would
        // publish every kind.
        EXPECT_FALSE(without_rowid) << name;
    }
    EXPECT_EQ(changes_of_table("a_table_added_later"), Changes::all());
}

TEST(ChangeNoticesListTest, ListenersHearTheirKindsInOrderUntilTheyEnd) {
    ChangeNotices notices;
    std::vector<std::string> heard;
    auto limits = notices.subscribe(Change::Apps | Change::Limits,
                                    [&](Changes c) { heard.push_back("limits " + to_string(c)); });
    auto failing = notices.subscribe(Change::Apps, [&](Changes) {
        heard.push_back("failing");
        throw std::runtime_error("listener failed");
    });
    ChangeSubscription late;
    auto pages = notices.subscribe(Change::Blocklist | Change::Apps, [&](Changes c) {
        heard.push_back("pages " + to_string(c));
        // Subscribing from a listener is heard from the next notice on.
        if (!late.active()) {
            late = notices.subscribe(Changes::all(), [&](Changes) { heard.push_back("late"); });
        }
    });

    notices.publish(Change::Apps | Change::Schedules);
    notices.publish(Change::Schedules);
    notices.publish(Changes());
    notices.publish(Change::Blocklist);
    failing.reset();
    limits = ChangeSubscription();  // ended by being replaced
    notices.publish(Change::Apps);
    pages.reset();
    late.reset();
    notices.publish(Changes::all());

    EXPECT_EQ(heard, (std::vector<std::string>{
                         "limits apps|schedules",
                         "failing",
                         "pages apps|schedules",
                         "late",  // hears Change::Schedules
                         "pages blocklist",
                         "late",
                         "pages apps",
                         "late",
                     }));
}

TEST(ChangeNoticesListTest, AListenerMayEndItsOwnSubscription) {
    ChangeNotices notices;
    int calls = 0;
    ChangeSubscription once;
    once = notices.subscribe(Change::Settings, [&](Changes) {
        ++calls;
        once.reset();
    });
    notices.publish(Change::Settings);
    notices.publish(Change::Settings);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(once.active());
}

}  // namespace
}  // namespace quorvel::db
