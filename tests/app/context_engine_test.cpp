/*
 * Tests `apply_context_rules` and `evaluate_context_rules` on a fixture database, with the clock
 * pinned and the time zone set to UTC so that stored stamps and the clock agree. Rules are
 * inserted as raw rows by `rule`, and each test then runs one or more passes and reads back the
 * settings, the tables and each rule's `last_applied_at`. The cases cover which rules are
 * eligible, the five-second hold-back, each action's effect and target label, a failing action
 * ending a pass, pause lengths out of range, and where the facts for conditions come from.
 */
#include "app/context_engine.h"

#include <gtest/gtest.h>

#include "db/repo/settings.h"
#include "support/clock.h"
#include "support/db_fixture.h"

namespace quorvel::app {
namespace {

class ContextEngineTest : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        clock_.set("2024-05-06T10:00:00Z");  // a Monday
    }

    // Adds a rule; `last` is its last_applied_at or empty for none.
    void rule(const std::string& name, const std::string& condition, const std::string& action,
              bool active = true, const std::string& last = "") {
        auto guard = db_->lock();
        // Both type columns are pulled from the JSON's `type` field with `json_extract`, so they
        // always match the stored value. Rule ids come out 1, 2, 3… in call order, and the tests
        // rely on that. An empty `last` is bound as an empty optional, which stores NULL.
        auto r = guard->execute(
            "INSERT INTO context_rules (name, is_active, condition_type, condition_value, "
            "action_type, "
            "action_value, last_applied_at, created_at) VALUES (?1, ?2, json_extract(?3, "
            "'$.type'), ?3, "
            "json_extract(?4, '$.type'), ?4, ?5, ?6)",
            name, active, condition, action,
            last.empty() ? std::optional<std::string>() : std::optional(last),
            "2024-01-01T00:00:0" + std::to_string(++count_) + "+00:00");
        ASSERT_TRUE(r.has_value()) << r.error().display();
    }

    // The default context is empty, with no foreground program and focus off, so only rules that
    // need neither can fire.
    Result<std::vector<db::FiredRule>> run(RuleContext context = {}) {
        auto guard = db_->lock();
        return apply_context_rules(*guard, context);
    }

    std::optional<std::string> setting(std::string_view key) {
        auto guard = db_->lock();
        // `value_or(std::nullopt)` folds a read error and a missing key into the same nullopt.
        return db::read_setting(*guard, key).value_or(std::nullopt);
    }

    // COALESCE turns NULL into "-", so "never applied" can be compared as a string. "?" means that
    // no row has this id.
    std::string last_applied(int64_t id) {
        auto guard = db_->lock();
        return guard
            ->query_row("SELECT COALESCE(last_applied_at, '-') FROM context_rules WHERE id = ?1",
                        db::column<std::string>(0), id)
            .value_or("?");
    }

    // UTC0 makes local-time arithmetic agree with the UTC stamps used below.
    test::ScopedTz tz_{"UTC0"};
    test::FakeClock clock_;
    int count_ = 0;
};

constexpr const char* kFocus = R"({"type":"focus_mode_active"})";
constexpr const char* kResume = R"({"type":"resume_all_blocks"})";

TEST_F(ContextEngineTest, NothingFiresWithoutActiveRulesWhoseConditionHolds) {
    EXPECT_TRUE(run()->empty());
    rule("off", kFocus, kResume, false);
    rule("needs focus", kFocus, kResume);
    EXPECT_TRUE(run()->empty());
    EXPECT_EQ(setting(db::kSettingDndUntil), std::nullopt);
    EXPECT_EQ(last_applied(2), "-");
}

TEST_F(ContextEngineTest, ARuleIsHeldBackForFiveSecondsAfterItFired) {
    // At 10:00:00 the rule stamped 3 s earlier and the one stamped 4.5 s earlier are held back.
    // The 5 s one fires, so a rule is held only for less than five seconds. The future stamp is
    // held as well. The unreadable stamp counts as never fired.
    rule("3 s ago", kFocus, kResume, true, "2024-05-06T09:59:57+00:00");
    rule("5 s ago", kFocus, kResume, true, "2024-05-06T09:59:55+00:00");
    rule("4.5 s ago", kFocus, kResume, true, "2024-05-06T09:59:55.500+00:00");
    rule("future", kFocus, kResume, true, "2024-05-06T10:00:10+00:00");
    rule("unreadable stamp", kFocus, kResume, true, "yesterday");
    // The third member is the focus flag that `kFocus` conditions test.
    RuleContext focus{{}, {}, true};
    auto fired = run(focus);
    ASSERT_TRUE(fired.has_value());
    ASSERT_EQ(fired->size(), 2u);
    EXPECT_EQ((*fired)[0].rule_name, "5 s ago");
    EXPECT_EQ((*fired)[1].rule_name, "unreadable stamp");
    // A fired rule is stamped with the clock's instant, written with a +00:00 offset.
    EXPECT_EQ(last_applied(2), "2024-05-06T10:00:00+00:00");
    // Fired rules now hold back; the future stamp frees its rule 5 s after that instant.
    clock_.set("2024-05-06T10:00:14Z");
    EXPECT_EQ(run(focus)->size(), 4u);  // all but the future stamp, 4 s past it
    clock_.set("2024-05-06T10:00:15Z");
    auto later = run(focus);
    ASSERT_EQ(later->size(), 1u);
    EXPECT_EQ((*later)[0].rule_name, "future");
}

// Target labels are "app #N" even for an app id that has no row (99), the domain as written, and
// "15 min" for a pause. `add_site_block` does not fold case, so "Reddit.com" becomes a second row
// beside "reddit.com". `remove_site_block` matched "news.com" when given "NEWS.com". Removing a
// domain that is absent still counts as fired.
TEST_F(ContextEngineTest, EachActionHasItsEffectAndTarget) {
    exec(
        "INSERT INTO apps (bundle_id, display_name, block_mode) VALUES ('code.exe', 'Code', "
        "'soft');"
        "INSERT INTO blocked_websites (domain, added_at) VALUES ('news.com', 'x'), ('reddit.com', "
        "'x');");
    rule("a", kFocus, R"({"type":"add_app_block","app_id":1})");
    rule("b", kFocus, R"({"type":"add_site_block","domain":"Reddit.com"})");
    rule("c", kFocus, R"({"type":"remove_site_block","domain":"NEWS.com"})");
    rule("d", kFocus, R"({"type":"remove_site_block","domain":"absent.org"})");
    rule("e", kFocus, R"({"type":"add_app_block","app_id":99})");
    rule("f", kFocus, R"({"type":"pause_all_blocks","pause_duration_minutes":15})");
    auto fired = run({{}, {}, true});
    ASSERT_TRUE(fired.has_value()) << fired.error().display();
    std::vector<db::FiredRule> expected = {
        {1, "a", "add_app_block", "app #1"},       {2, "b", "add_site_block", "Reddit.com"},
        {3, "c", "remove_site_block", "NEWS.com"}, {4, "d", "remove_site_block", "absent.org"},
        {5, "e", "add_app_block", "app #99"},      {6, "f", "pause_all_blocks", "15 min"},
    };
    EXPECT_EQ(*fired, expected);
    EXPECT_EQ(scalar("SELECT block_mode = 'hard' FROM apps WHERE id = 1"), 1);
    EXPECT_EQ(
        scalar(
            "SELECT COUNT(*) FROM blocked_websites WHERE domain IN ('reddit.com', 'Reddit.com')"),
        2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM blocked_websites WHERE domain = 'news.com'"), 0);
    // The pause sets the do-not-disturb stamp to the clock plus 15 minutes, 10:00 to 10:15.
    EXPECT_EQ(setting(db::kSettingDndUntil), "2024-05-06T10:15:00+00:00");
    EXPECT_EQ(dump_json(to_json(expected[0])),
              R"({"rule_id":1,"rule_name":"a","action_type":"add_app_block","target":"app #1"})");

    clock_.set("2024-05-06T10:01:00Z");
    rule("g", kFocus, R"({"type":"remove_app_block","app_id":1})");
    rule("h", kFocus, kResume);
    // Switching off rules 1 to 6 leaves only g and h. Both are new, so neither is held back.
    exec("UPDATE context_rules SET is_active = 0 WHERE id <= 6");
    auto second = run({{}, {}, true});
    ASSERT_EQ(second->size(), 2u);
    EXPECT_EQ((*second)[0].target, "app #1");
    EXPECT_EQ((*second)[1].target, std::nullopt);
    EXPECT_EQ(dump_json(to_json((*second)[1])),
              R"({"rule_id":8,"rule_name":"h","action_type":"resume_all_blocks","target":null})");
    // `remove_app_block` sets the mode to 'none', not back to the earlier 'soft'.
    // `resume_all_blocks` leaves the setting as an empty string, not absent.
    EXPECT_EQ(scalar("SELECT block_mode = 'none' FROM apps WHERE id = 1"), 1);
    EXPECT_EQ(setting(db::kSettingDndUntil), "");
}

TEST_F(ContextEngineTest, AFailingActionEndsThePassAndKeepsWhatWentBefore) {
    // The trigger makes every UPDATE on apps fail, so rule three's `add_app_block` is the first
    // action to error.
    exec(
        "INSERT INTO apps (bundle_id, display_name) VALUES ('code.exe', 'Code');"
        "CREATE TRIGGER refuse BEFORE UPDATE ON apps BEGIN SELECT RAISE(ABORT, 'apps are "
        "read-only'); END;");
    rule("one", kFocus, R"({"type":"pause_all_blocks","pause_duration_minutes":5})");
    rule("two", kFocus, R"({"type":"add_site_block","domain":"x.com"})");
    rule("three", kFocus, R"({"type":"add_app_block","app_id":1})");
    rule("four", kFocus, kResume, true, "2020-01-01T00:00:00+00:00");
    rule("five", kFocus, kResume);
    auto r = run({{}, {}, true});
    // The pass stops at rule three. Effects and stamps from rules one and two stay in place. Rule
    // three is not stamped. Rules four and five never run, and four keeps its old stamp.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "database error: apps are read-only");
    EXPECT_EQ(setting(db::kSettingDndUntil), "2024-05-06T10:05:00+00:00");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM blocked_websites"), 1);
    EXPECT_EQ(last_applied(1), "2024-05-06T10:00:00+00:00");
    EXPECT_EQ(last_applied(2), "2024-05-06T10:00:00+00:00");
    EXPECT_EQ(last_applied(3), "-");
    EXPECT_EQ(last_applied(4), "2020-01-01T00:00:00+00:00");
    EXPECT_EQ(last_applied(5), "-");
}

// INT64_MAX minutes cannot be added to the clock, and this is reported as invalid input instead of
// overflowing.
TEST_F(ContextEngineTest, PausesBeyondTheCalendarFailTheActionWithoutCrashing) {
    rule("huge", kFocus,
         R"({"type":"pause_all_blocks","pause_duration_minutes":9223372036854775807})");
    auto r = run({{}, {}, true});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(),
              "invalid input: pause of 9223372036854775807 minutes is out of range");
    exec("DELETE FROM context_rules");
    rule("zero", kFocus, R"({"type":"pause_all_blocks","pause_duration_minutes":0})");
    rule("negative", kFocus, R"({"type":"pause_all_blocks","pause_duration_minutes":-60})");
    // Zero and negative lengths are accepted. Rules run in id order, so "negative" writes last:
    // 10:00 minus 60 minutes is 09:00, which replaces the 10:00 that "zero" wrote.
    ASSERT_EQ(run({{}, {}, true})->size(), 2u);
    EXPECT_EQ(setting(db::kSettingDndUntil), "2024-05-06T09:00:00+00:00");
}

TEST_F(ContextEngineTest, FactsComeFromTheForegroundTheFocusFlagAndLiveSchedules) {
    // The second rule's JSON decodes to the full path c:\apps\code.exe. It does not fire below
    // when that same path is in the foreground, while "CODE.EXE" does, in another case.
    rule("caps name", R"({"type":"app_in_focus","bundle_id":"CODE.EXE"})", kResume);
    rule("full path", R"({"type":"app_in_focus","bundle_id":"c:\\apps\\code.exe"})", kResume);
    rule("focus", kFocus, kResume);
    rule("schedule", R"({"type":"schedule_active","schedule_id":1})", kResume);
    // The 'am' schedule runs 540 to 720 minutes (09:00 to 12:00), and its day mask matches the
    // pinned day, as the first check shows. The focus setting 'True' with a capital letter does
    // not count as on.
    exec(
        "INSERT INTO schedules (name, days_of_week, start_minutes, end_minutes) VALUES ('am', 1, "
        "540, 720);"
        "INSERT INTO app_settings VALUES ('quorvel:focus_active', 'True');");
    // `evaluate_context_rules` takes the foreground path directly and reads focus and schedules
    // from the database.
    auto names = [&](const std::optional<std::string>& exe) {
        auto guard = db_->lock();
        auto fired = evaluate_context_rules(*guard, exe);
        std::vector<std::string> out;
        for (const auto& f : fired.value()) out.push_back(f.rule_name);
        return out;
    };
    EXPECT_EQ(names(std::string("c:\\apps\\code.exe")),
              (std::vector<std::string>{"caps name", "schedule"}));
    // Clearing the stamps keeps the hold-back from hiding rules in the second check. Lowercase
    // 'true' turns focus on, and a disabled schedule no longer holds.
    exec(
        "UPDATE context_rules SET last_applied_at = NULL;"
        "UPDATE app_settings SET value = 'true' WHERE key = 'quorvel:focus_active';"
        "UPDATE schedules SET enabled = 0;");
    EXPECT_EQ(names(std::nullopt), (std::vector<std::string>{"focus"}));
}

}  // namespace
}  // namespace quorvel::app
