/*
 * Tests insert_focus_session and complete_focus_session against the fixture's database, checking
 * each row as answered, as stored and as listed, together with the focus-active setting.
 * Timestamps are parsed with the offset they carry. They are stored in UTC with a "+00:00" suffix
 * and answered with "Z". Starting a session writes the flag as "true", and any finished write sets
 * it to "false". A call refused for bad input writes neither the row nor the flag, and when the
 * flag write fails the session write is undone as well. The helpers hold the connection lock only
 * for their own read, so they can be called between the app calls, which lock for themselves.
 */
#include "app/focus_sessions.h"

#include <gtest/gtest.h>

#include "db/repo/focus_profiles.h"
#include "db/repo/focus_sessions.h"
#include "db/repo/settings.h"
#include "support/db_fixture.h"

namespace quorvel::app {
namespace {

class FocusSessionsTest : public test::DbTest {
  protected:
    // Locks the connection only for this read; the guard is released when the result is returned.
    Result<std::vector<db::FocusSession>> list() {
        auto guard = db_->lock();
        return db::list_focus_sessions(*guard);
    }

    // Starts a plain running session.
    Result<db::FocusSession> start(std::string_view started_at,
                                   std::optional<int64_t> profile_id = std::nullopt) {
        // This gives a running row: no end, zero duration, not completed and no mode. It also
        // switches the flag on.
        return insert_focus_session(db_, started_at, std::nullopt, 0, "Pomodoro", false, profile_id,
                                    std::nullopt);
    }

    std::optional<std::string> flag() {
        auto guard = db_->lock();
        auto r = db::read_setting(*guard, db::kSettingFocusActive);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(std::nullopt);
    }

    // Reads the raw column text rather than the converted row, so the stored "+00:00" form can be
    // seen. It gives an empty string when no row matches.
    std::string stored_started_at(int64_t id) {
        auto guard = db_->lock();
        auto r = guard->query_row("SELECT started_at FROM focus_sessions WHERE id = ?1",
                                  db::column<std::string>(0), id);
        EXPECT_TRUE(r.has_value());
        return r.value_or("");
    }
};

// The first row inserted gets id 1 and is converted from 12:00+02:00 to 10:00Z. The list answers
// it before the 09:00 row inserted after it, because ordering follows the start time, not
// insertion order.
TEST_F(FocusSessionsTest, InsertAnswersTheRowAndListsNewestStartFirst) {
    auto empty = list();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    auto later = insert_focus_session(db_, "2024-05-01T12:00:00+02:00", "2024-05-01T10:25:00Z",
                                      1500, "Pomodoro", true, std::nullopt, "classic");
    ASSERT_TRUE(later.has_value()) << later.error().display();
    EXPECT_EQ(dump_json(to_json(*later)),
              R"({"id":1,"started_at":"2024-05-01T10:00:00Z","ended_at":"2024-05-01T10:25:00Z",)"
              R"("duration_seconds":1500,"session_type":"Pomodoro","completed":true,)"
              R"("profile_id":null,"mode":"classic"})");

    auto earlier = start("2024-05-01T09:00:00Z");
    ASSERT_TRUE(earlier.has_value()) << earlier.error().display();
    EXPECT_EQ(earlier->ended_at, std::nullopt);
    EXPECT_FALSE(earlier->completed);
    // A session started without a mode serialises its mode as JSON null.
    EXPECT_EQ(to_json(*earlier)["mode"], nullptr);

    auto all = list();
    ASSERT_TRUE(all.has_value()) << all.error().display();
    EXPECT_EQ(*all, (std::vector<db::FocusSession>{*later, *earlier}));
}

// Fractions are padded to 3, 6 or 9 digits, whichever is the fewest that holds the value exactly.
// So .5 becomes .500, .120000 is cut back to .120, and .123456 and .123456789 keep their own
// lengths. Offsets are applied in both directions: 00:30 at -05:30 becomes 06:00 UTC.
TEST_F(FocusSessionsTest, InstantsAreStoredInUtcWithTheFewestExactFractionDigits) {
    struct Case {
        const char* given;
        const char* stored;
        const char* answered;
    };
    const Case cases[] = {
        {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00Z"},
        {"2024-05-01T00:30:00-05:30", "2024-05-01T06:00:00+00:00", "2024-05-01T06:00:00Z"},
        {"2024-05-01T10:00:00.5Z", "2024-05-01T10:00:00.500+00:00", "2024-05-01T10:00:00.500Z"},
        {"2024-05-01T10:00:00.123456+01:00", "2024-05-01T09:00:00.123456+00:00",
         "2024-05-01T09:00:00.123456Z"},
        {"2024-05-01T10:00:00.123456789Z", "2024-05-01T10:00:00.123456789+00:00",
         "2024-05-01T10:00:00.123456789Z"},
        {"2024-05-01T10:00:00.120000Z", "2024-05-01T10:00:00.120+00:00",
         "2024-05-01T10:00:00.120Z"},
    };
    for (const auto& c : cases) {
        auto s = start(c.given);
        ASSERT_TRUE(s.has_value()) << c.given << ": " << s.error().display();
        EXPECT_EQ(stored_started_at(s->id), c.stored) << c.given;
        EXPECT_EQ(to_json(*s)["started_at"], c.answered) << c.given;
    }
}

TEST_F(FocusSessionsTest, MalformedTimestampsAreRefusedBeforeAnythingIsStored) {
    struct Case {
        const char* started_at;
        std::optional<std::string> ended_at;
        const char* error;
    };
    // An empty string and a time with no zone both end early; a trailing space counts as extra
    // input; hour 24 and month 13 are out of range.
    const Case cases[] = {
        {"", std::nullopt, "invalid input: started_at: premature end of input"},
        {"2024-05-01T10:00:00", std::nullopt, "invalid input: started_at: premature end of input"},
        {"2024-05-01T10:00:00Z ", std::nullopt, "invalid input: started_at: trailing input"},
        {"yesterday", std::nullopt, "invalid input: started_at: input contains invalid characters"},
        {"2024-05-01T24:00:00Z", std::nullopt, "invalid input: started_at: input is out of range"},
        {"2024-05-01T10:00:00Z", "2024-13-01T10:00:00Z",
         "invalid input: ended_at: input is out of range"},
        {"2024-05-01T10:00:00Z", "", "invalid input: ended_at: premature end of input"},
        // The start is read first.
        {"x", "y", "invalid input: started_at: input contains invalid characters"},
    };
    for (const auto& c : cases) {
        auto r = insert_focus_session(db_, c.started_at, c.ended_at, 60, "Pomodoro", true,
                                      std::nullopt, std::nullopt);
        ASSERT_FALSE(r.has_value()) << c.started_at;
        EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
        EXPECT_EQ(r.error().display(), c.error) << c.started_at;
    }
    // Every refused call left the table empty and the flag unset, not "false", so no write
    // happened before the parse.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM focus_sessions"), 0);
    EXPECT_EQ(flag(), std::nullopt);

    auto s = start("2024-05-01T10:00:00Z");
    ASSERT_TRUE(s.has_value());
    // A one-digit offset hour is refused as invalid characters. The running row stays open and the
    // flag keeps the "true" its start wrote.
    auto bad_end = complete_focus_session(db_, s->id, "2024-05-01T10:25:00+2:00", 1500, true);
    ASSERT_FALSE(bad_end.has_value());
    EXPECT_EQ(bad_end.error().display(),
              "invalid input: ended_at: input contains invalid characters");
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM focus_sessions WHERE ended_at IS NULL AND completed = 0"), 1);
    EXPECT_EQ(flag(), "true");
}

// The flag reflects the most recent write, not whether any session is still running. A finished
// insert turns it off while the 10:00 session still runs, and completing that session turns it off
// even though the 11:00 session is open.
TEST_F(FocusSessionsTest, FocusFlagFollowsTheLastSessionWrite) {
    auto running = start("2024-05-01T10:00:00Z");
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(flag(), "true");

    // A finished session stored in one go (the page had no running row to complete)
    // must not switch focus on.
    auto finished = insert_focus_session(db_, "2024-05-01T09:00:00Z", "2024-05-01T09:25:00Z", 1500,
                                         "Pomodoro", true, std::nullopt, std::nullopt);
    ASSERT_TRUE(finished.has_value()) << finished.error().display();
    EXPECT_EQ(flag(), "false");

    ASSERT_TRUE(start("2024-05-01T11:00:00Z"));
    EXPECT_EQ(flag(), "true");
    // Stopping early with completed false rewrites only the end, the length and the completed
    // mark; the start and the type stay as they were.
    auto stopped = complete_focus_session(db_, running->id, "2024-05-01T10:10:00Z", 600, false);
    ASSERT_TRUE(stopped.has_value()) << stopped.error().display();
    EXPECT_FALSE(stopped->completed);
    EXPECT_EQ(stopped->started_at, running->started_at);
    EXPECT_EQ(stopped->session_type, "Pomodoro");
    EXPECT_EQ(flag(), "false");

    // A second completion overwrites the end, the length and `completed`.
    auto again = complete_focus_session(db_, running->id, "2024-05-01T10:25:00Z", 1500, true);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(to_json(*again)["ended_at"], "2024-05-01T10:25:00Z");
    EXPECT_EQ(again->duration_seconds, 1500);
    EXPECT_TRUE(again->completed);

    ASSERT_TRUE(start("2024-05-01T12:00:00Z"));
    // Id 42 has no row. The call fails as not found, and the flag keeps the "true" written by the
    // 12:00 start.
    auto missing = complete_focus_session(db_, 42, "2024-05-01T12:25:00Z", 1500, true);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "not found: no focus_session with id 42 to complete");
    EXPECT_EQ(flag(), "true");
}

// The triggers abort every insert and update on app_settings, so each flag write fails. The
// unchanged counts show that the session insert and the completion are undone along with it.
TEST_F(FocusSessionsTest, AFailedFlagWriteLeavesNoSessionWrite) {
    auto s = start("2024-05-01T10:00:00Z");
    ASSERT_TRUE(s.has_value());
    exec(
        "CREATE TRIGGER refuse_flag_insert BEFORE INSERT ON app_settings "
        "BEGIN SELECT RAISE(ABORT, 'flag write refused'); END;"
        "CREATE TRIGGER refuse_flag_update BEFORE UPDATE ON app_settings "
        "BEGIN SELECT RAISE(ABORT, 'flag write refused'); END;");

    auto inserted = start("2024-05-01T11:00:00Z");
    ASSERT_FALSE(inserted.has_value());
    EXPECT_EQ(inserted.error().display(), "database error: flag write refused");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM focus_sessions"), 1);

    auto completed = complete_focus_session(db_, s->id, "2024-05-01T10:25:00Z", 1500, true);
    ASSERT_FALSE(completed.has_value());
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM focus_sessions WHERE ended_at IS NULL AND completed = 0"), 1);

    // The connection is left outside any transaction for the next user.
    auto guard = db_->lock();
    // The failed calls rolled back, so whoever takes the lock next does not inherit an open
    // transaction.
    EXPECT_FALSE(guard->in_transaction());
}

// The database itself refuses an unknown profile id. The flag keeps the "false" from the completed
// session, because the refused start is undone entirely.
TEST_F(FocusSessionsTest, ProfileReferencesAreEnforced) {
    auto off = start("2024-05-01T09:00:00Z");
    ASSERT_TRUE(off.has_value());
    ASSERT_TRUE(complete_focus_session(db_, off->id, "2024-05-01T09:25:00Z", 1500, true));

    auto unknown = start("2024-05-01T10:00:00Z", 42);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().display(), "database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM focus_sessions"), 1);
    EXPECT_EQ(flag(), "false");

    db::FocusProfileFields f;
    f.name = "Deep";
    f.mode = "deep";
    // The lambda keeps the lock scoped to the profile creation, so the guard is gone before start
    // takes the lock again.
    auto profile = [&] {
        auto guard = db_->lock();
        return db::create_focus_profile(*guard, f);
    }();
    ASSERT_TRUE(profile.has_value()) << profile.error().display();
    auto named = start("2024-05-01T10:00:00Z", profile->id);
    ASSERT_TRUE(named.has_value()) << named.error().display();
    EXPECT_EQ(named->profile_id, profile->id);

    // Deleting the profile clears the session's reference instead of removing the session or
    // refusing the delete. The named 10:00 session is still listed first.
    exec("DELETE FROM focus_profiles");
    auto all = list();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ(all->front().id, named->id);
    EXPECT_EQ(all->front().profile_id, std::nullopt);
}

// The raw insert skips the app's timestamp parsing, so the list hits text it cannot read, and the
// whole list fails instead of dropping that row.
TEST_F(FocusSessionsTest, AnUnreadableStoredInstantFailsTheList) {
    ASSERT_TRUE(start("2024-05-01T09:00:00Z"));
    exec(
        "INSERT INTO focus_sessions (started_at, ended_at, duration_seconds, session_type) "
        "VALUES ('2024-05-01T10:00:00Z', '2024-05-01 10:25', 0, 'Break')");
    auto all = list();
    ASSERT_FALSE(all.has_value());
    // Reported at index 0 whichever column held it.
    EXPECT_EQ(all.error().display(),
              "database error: Conversion error from type Text at index: 0, premature end of "
              "input");
}

}  // namespace
}  // namespace quorvel::app
