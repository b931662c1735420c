/*
 * Runs context-rule commands through the dispatch fixture's `call` and `ok` helpers against its
 * database, with the clock pinned to one instant. The first test checks that argument keys must be
 * camelCase, that tagged condition and action objects are decoded and type-checked, and that a
 * rejected call leaves no row. The second test shows that evaluating now takes its foreground fact
 * from the fake platform's foreground sample.
 */
#include <gtest/gtest.h>

#include "support/clock.h"
#include "support/dispatch.h"

namespace quorvel::app {
namespace {

using test::DispatchTest;

TEST_F(DispatchTest, ContextRuleCommandsDecodeTaggedArguments) {
    test::FakeClock clock;
    clock.set("2024-05-01T10:00:00Z");
    // The snake_case `is_active` is not accepted as the camelCase `isActive`, and the error names
    // the key the command wanted.
    auto snake = call("insert_context_rule", R"({"name": "r", "is_active": true,
        "condition": {"type": "focus_mode_active"}, "action": {"type": "resume_all_blocks"}})");
    EXPECT_EQ(snake.text(),
              "invalid args `isActive` for command `insert_context_rule`: command "
              "insert_context_rule missing "
              "required key isActive");
    auto bad_condition = call("insert_context_rule", R"({"name": "r", "isActive": true,
        "condition": {"type": "nope"}, "action": {"type": "resume_all_blocks"}})");
    EXPECT_FALSE(bad_condition.ok);
    // `rfind` from position 0 returning 0 is a prefix test, so only the start of the message is
    // pinned and the decoder's own detail may vary.
    EXPECT_EQ(bad_condition.text().rfind(
                  "invalid args `condition` for command `insert_context_rule`: ", 0),
              0u)
        << bad_condition.text();
    // Neither rejected call inserted anything.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM context_rules"), 0);

    auto made = ok("insert_context_rule", R"({"name": "Block during focus", "isActive": true,
        "condition": {"type": "app_in_focus", "bundle_id": "code.exe"},
        "action": {"type": "add_site_block", "domain": "reddit.com"}})");
    // The stored condition comes back as JSON with its snake_case fields, equal to what was sent.
    EXPECT_EQ(made.value["condition"],
              Json::parse(R"({"type":"app_in_focus","bundle_id":"code.exe"})"));
    auto updated = ok("update_context_rule", R"({"id": 1, "name": "Paused", "isActive": false,
        "condition": {"type": "schedule_active", "schedule_id": 3},
        "action": {"type": "pause_all_blocks", "pause_duration_minutes": 15}})");
    // The reply reports the flag as `is_active`, although the argument was `isActive`.
    EXPECT_EQ(updated.value["is_active"], false);
    auto listed = ok("list_context_rules");
    ASSERT_EQ(listed.value.size(), 1u);
    EXPECT_EQ(listed.value[0]["action"]["pause_duration_minutes"], 15);
    ok("delete_context_rule", R"({"id": 1})");
    EXPECT_EQ(dump_json(ok("list_context_rules").value), "[]");
}

TEST_F(DispatchTest, EvaluateNowUsesTheForegroundProgram) {
    test::FakeClock clock;
    clock.set("2024-05-01T10:00:00Z");
    ok("insert_context_rule", R"({"name": "code", "isActive": true,
        "condition": {"type": "app_in_focus", "bundle_id": "code.exe"},
        "action": {"type": "add_site_block", "domain": "reddit.com"}})");
    // With no foreground sample set, the app condition cannot hold and nothing fires.
    EXPECT_EQ(dump_json(ok("evaluate_context_rules_now").value), "[]");
    // Only the file name at the end of this path equals the rule's `bundle_id`. Firing the rule
    // also runs its action, which is why the blocklist gains a row.
    platform_.foreground->current =
        platform::ForegroundSample{"/usr/share/code/code.exe", "main.cpp", "code", 42};
    EXPECT_EQ(
        dump_json(ok("evaluate_context_rules_now").value),
        R"([{"rule_id":1,"rule_name":"code","action_type":"add_site_block","target":"reddit.com"}])");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM blocked_websites WHERE domain = 'reddit.com'"), 1);
}

}  // namespace
}  // namespace quorvel::app
