/*
 * Exercises the context rule repository. A rule pairs a tagged condition with a tagged action.
 * Insert and update write each one twice: the bare tag in a *_type column and the full JSON object
 * in a *_value column. list reads rules back oldest created first, and touch stamps
 * last_applied_at. Times come from the FakeClock, so timestamps compare as exact strings. Reading
 * accepts loose stored forms, but a single unreadable row fails the whole list.
 */
#include "db/repo/context_rules.h"

#include <string>

#include <gtest/gtest.h>

#include "support/clock.h"
#include "support/db_fixture.h"

namespace quorvel::db {
namespace {

using Cond = ContextCondition;
using Act = ContextAction;

class ContextRulesTest : public test::DbTest {
  protected:
    Result<ContextRule> insert(const std::string& name, bool active, Cond condition, Act action) {
        auto guard = db_->lock();
        return insert_context_rule(*guard, {name, active, condition, action});
    }

    Result<ContextRule> update(int64_t id, const std::string& name, bool active, Cond condition,
                               Act action) {
        auto guard = db_->lock();
        return update_context_rule(*guard, id, {name, active, condition, action});
    }

    Result<std::vector<ContextRule>> list() {
        auto guard = db_->lock();
        return list_context_rules(*guard);
    }

    std::string text(const std::string& sql) {
        auto guard = db_->lock();
        auto r = guard->query_row(sql, column<std::optional<std::string>>(0));
        EXPECT_TRUE(r.has_value()) << r.error().display();
        // "<null>" keeps a NULL column apart from empty text.
        return r.has_value() && *r ? **r : "<null>";
    }

    // Every expected timestamp below is worked from this second, with each test moving it by set
    // or advance_seconds.
    test::FakeClock clock_{UtcTime{1700000000, 0}};  // 2023-11-14T22:13:20Z
};

TEST_F(ContextRulesTest, InsertStoresTagsAndFullFormsAndReadsBack) {
    // An empty name and an inactive rule are accepted. created_at is written with a +00:00 offset,
    // and last_applied_at stays null until the rule is touched.
    auto rule = insert("", false, {Cond::ScheduleActive{7}}, {Act::ResumeAllBlocks{}});
    ASSERT_TRUE(rule.has_value()) << rule.error().display();
    EXPECT_EQ(dump_json(to_json(*rule)),
              R"({"id":1,"name":"","is_active":false,)"
              R"("condition":{"type":"schedule_active","schedule_id":7},)"
              R"("action":{"type":"resume_all_blocks"},"last_applied_at":null,)"
              R"("created_at":"2023-11-14T22:13:20+00:00"})");
    // The type column holds only the tag, while the value column repeats it inside the full
    // object.
    EXPECT_EQ(text("SELECT condition_type FROM context_rules"), "schedule_active");
    EXPECT_EQ(text("SELECT condition_value FROM context_rules"),
              R"({"type":"schedule_active","schedule_id":7})");
    EXPECT_EQ(text("SELECT action_type FROM context_rules"), "resume_all_blocks");
    EXPECT_EQ(text("SELECT action_value FROM context_rules"), R"({"type":"resume_all_blocks"})");
    EXPECT_EQ(text("SELECT last_applied_at FROM context_rules"), "<null>");

    auto rules = list();
    ASSERT_TRUE(rules.has_value()) << rules.error().display();
    ASSERT_EQ(rules->size(), 1u);
    EXPECT_EQ(rules->front(), *rule);
}

TEST_F(ContextRulesTest, EveryVariantPassesTheSchemaChecksAndListsOldestFirst) {
    // All six actions are paired with the three conditions in turn through i % 3.
    const Act actions[] = {
        {Act::AddAppBlock{1}},       {Act::RemoveAppBlock{2}},  {Act::AddSiteBlock{"a.com"}},
        {Act::RemoveSiteBlock{"B"}}, {Act::PauseAllBlocks{15}}, {Act::ResumeAllBlocks{}},
    };
    const Cond conditions[] = {
        {Cond::AppInFocus{"code.exe"}}, {Cond::ScheduleActive{1}}, {Cond::FocusModeActive{}}};
    // Created at falling times: the list runs by created_at, not by id.
    for (size_t i = 0; i < std::size(actions); ++i) {
        // Each insert moves the clock back 60 s, so a later id carries an earlier created_at.
        clock_.set(UtcTime{1700000000 - static_cast<int64_t>(i) * 60, 0});
        auto r = insert("r" + std::to_string(i), true, conditions[i % 3], actions[i]);
        ASSERT_TRUE(r.has_value()) << r.error().display();
    }
    auto rules = list();
    ASSERT_TRUE(rules.has_value()) << rules.error().display();
    ASSERT_EQ(rules->size(), std::size(actions));
    for (size_t i = 0; i < rules->size(); ++i) {
        // The list comes out in reverse insertion order. For example, position 0 holds r5, created
        // 300 s before r0.
        size_t inserted = std::size(actions) - 1 - i;
        EXPECT_EQ((*rules)[i].name, "r" + std::to_string(inserted));
        EXPECT_EQ((*rules)[i].action, actions[inserted]);
        EXPECT_EQ((*rules)[i].condition, conditions[inserted % 3]);
    }
}

TEST_F(ContextRulesTest, UpdateRewritesVariantButKeepsCreationAndLastFiring) {
    auto rule = insert("r", true, {Cond::AppInFocus{"code.exe"}}, {Act::AddAppBlock{4}});
    ASSERT_TRUE(rule.has_value());
    // The touch happens at +30 s and the update at +60 s. last_applied_at stays at 22:13:50 and
    // created_at at 22:13:20, so update rewrites neither.
    clock_.advance_seconds(30);
    {
        auto guard = db_->lock();
        ASSERT_TRUE(touch_context_rule(*guard, rule->id));
    }
    clock_.advance_seconds(30);

    auto updated =
        update(rule->id, "renamed", false, {Cond::FocusModeActive{}}, {Act::PauseAllBlocks{-5}});
    ASSERT_TRUE(updated.has_value()) << updated.error().display();
    EXPECT_EQ(updated->name, "renamed");
    EXPECT_FALSE(updated->is_active);
    EXPECT_EQ(updated->condition, Cond{Cond::FocusModeActive{}});
    EXPECT_EQ(updated->action, Act{Act::PauseAllBlocks{-5}});
    EXPECT_EQ(updated->created_at, "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(updated->last_applied_at, "2023-11-14T22:13:50+00:00");
    // Both the type and the value column are rewritten to the new variant.
    EXPECT_EQ(text("SELECT condition_type || ' ' || condition_value FROM context_rules"),
              R"(focus_mode_active {"type":"focus_mode_active"})");
    EXPECT_EQ(text("SELECT action_type || ' ' || action_value FROM context_rules"),
              R"(pause_all_blocks {"type":"pause_all_blocks","pause_duration_minutes":-5})");
}

TEST_F(ContextRulesTest, UpdateOfAMissingIdIsNotFoundAndWritesNothing) {
    ASSERT_TRUE(insert("keep", true, {Cond::FocusModeActive{}}, {Act::ResumeAllBlocks{}}));
    // A snapshot of the stored row, to prove the failed update leaves it untouched.
    std::string before = text("SELECT name || is_active || condition_value FROM context_rules");

    auto r = update(99, "x", false, {Cond::ScheduleActive{1}}, {Act::AddAppBlock{1}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), AppError::Kind::NotFound);
    EXPECT_EQ(r.error().display(), "not found: no context_rule with id 99 to update");
    EXPECT_EQ(text("SELECT name || is_active || condition_value FROM context_rules"), before);

    auto guard = db_->lock();
    // A missing id on get is a no-rows database error, which is a different kind from update's
    // NotFound.
    auto missing = get_context_rule(*guard, 99);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is_no_rows());
}

TEST_F(ContextRulesTest, TouchMarksNowAndIgnoresMissingIds) {
    auto rule = insert("r", true, {Cond::FocusModeActive{}}, {Act::ResumeAllBlocks{}});
    ASSERT_TRUE(rule.has_value()) << rule.error().display();
    // 1700000100 s is 22:15:00. The 250000000 ns show up as a .250 fraction.
    clock_.set(UtcTime{1700000100, 250000000});
    auto guard = db_->lock();
    ASSERT_TRUE(touch_context_rule(*guard, 12345));
    // Touching an unknown id still succeeds, with zero rows changed.
    EXPECT_EQ(guard->changes(), 0);
    ASSERT_TRUE(touch_context_rule(*guard, rule->id));
    auto back = get_context_rule(*guard, rule->id);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->last_applied_at, "2023-11-14T22:15:00.250+00:00");
}

TEST_F(ContextRulesTest, StoredValuesReadLeniently) {
    // Loose forms that still read: is_active 2 counts as true, a padded two-element array stands
    // for the condition, and an action object with the type last and an unknown nested key is
    // accepted. created_at is kept as raw text.
    exec(R"(INSERT INTO context_rules (name, is_active, condition_type, condition_value,
                action_type, action_value, created_at)
            VALUES ('two', 2, 'app_in_focus', ' ["app_in_focus", "Code.EXE"] ',
                    'add_site_block', '{"k":{"type":1},"domain":"x.org","type":"add_site_block"}',
                    'created'))");
    auto rules = list();
    ASSERT_TRUE(rules.has_value()) << rules.error().display();
    ASSERT_EQ(rules->size(), 1u);
    EXPECT_TRUE(rules->front().is_active);
    EXPECT_EQ(rules->front().condition, Cond{Cond::AppInFocus{"Code.EXE"}});
    EXPECT_EQ(rules->front().action, Act{Act::AddSiteBlock{"x.org"}});
    EXPECT_EQ(rules->front().created_at, "created");
}

TEST_F(ContextRulesTest, OneUnreadableRowFailsTheWholeList) {
    ASSERT_TRUE(insert("good", true, {Cond::FocusModeActive{}}, {Act::ResumeAllBlocks{}}));
    auto bad = insert("bad", true, {Cond::FocusModeActive{}}, {Act::ResumeAllBlocks{}});
    ASSERT_TRUE(bad.has_value());
    const std::string id = std::to_string(bad->id);
    struct Case {
        std::string set;
        std::string display;
    };
    // The error names the column's position in the select: is_active 2, condition_value 5,
    // action_value 6. It also names the rule id and the JSON parser's message.
    const Case cases[] = {
        {"action_value = '{}'",
         "database error: Conversion error from type Text at index: 6, context_rule #" + id +
             " has invalid action_value: missing field `type` at line 1 column 2"},
        {R"(action_value = '{"type":"pause_all_blocks","pause_duration_minutes":1.5}')",
         "database error: Conversion error from type Text at index: 6, context_rule #" + id +
             " has invalid action_value: invalid type: floating point `1.5`, expected i64"},
        {"condition_value = '{\"type\":\"focus_mode_active\"} x'",
         "database error: Conversion error from type Text at index: 5, context_rule #" + id +
             " has invalid condition_value: trailing characters at line 1 column 30"},
        {"is_active = 'yes'",
         "database error: Invalid column type Text at index: 2, name: is_active"},
    };
    for (const auto& c : cases) {
        exec("UPDATE context_rules SET " + c.set + " WHERE id = " + id);
        auto r = list();
        ASSERT_FALSE(r.has_value()) << c.set;
        EXPECT_EQ(r.error().display(), c.display);
        // Each case restores the row, so the next one fails only on its own change.
        exec(
            R"(UPDATE context_rules SET is_active = 1, condition_value = '{"type":"focus_mode_active"}',
                action_value = '{"type":"resume_all_blocks"}' WHERE id = )" +
            id);
    }
    // Once every fault is undone the list reads again, so one bad row, not lasting damage, caused
    // each failure.
    EXPECT_TRUE(list().has_value());
}

TEST_F(ContextRulesTest, FailedInsertStoresNothing) {
    // The trigger aborts every insert. The repository passes the trigger's message through, and
    // the count shows no row remains.
    exec(R"(CREATE TRIGGER refuse BEFORE INSERT ON context_rules
            BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END)");
    auto r = insert("r", true, {Cond::FocusModeActive{}}, {Act::ResumeAllBlocks{}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "database error: refused by trigger");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM context_rules"), 0);
}

}  // namespace
}  // namespace quorvel::db
