// The enforcer's walk over its rules, with scripted rules, and what each
// registered kind reports for a program it holds, on a real database.
#include "services/app_monitor/block_rule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/time.h"
#include "db/repo/limit_closes.h"
#include "domain/focus_block/focus_block.h"
#include "services/app_monitor/limit_enforcer.h"
#include "services/app_monitor/monitor_fixture.h"

namespace quorvel::services {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::kGame;
using test::kToday;

// Holds the programs it is given, each with its outcome; notes every program
// it is asked about.
class ScriptedRule final : public BlockRule {
  public:
    ScriptedRule(std::string name, std::vector<std::string>& asked, bool reaches_background)
        : name_(std::move(name)), asked_(asked), reaches_(reaches_background) {}

    // `figure` tells the hits apart in the payloads.
    ScriptedRule& holds(const std::string& key, BlockOutcome outcome, int64_t figure) {
        LimitHit hit;
        hit.app_id = 1;
        hit.bundle_id = key;
        hit.limit_minutes = figure;
        hit.display_name = name_;
        hits_[key] = RuleHit{hit, outcome, 0, figure};
        return *this;
    }

    BlockKind kind() const override { return BlockKind::DailyLimit; }
    std::string_view stored_name() const override { return name_; }
    Result<std::optional<RuleHit>> check(std::string_view key, const BlockMoment&,
                                         const BlockSpared&) override {
        asked_.push_back(name_ + " " + std::string(key));
        auto it = hits_.find(std::string(key));
        if (it == hits_.end()) return std::optional<RuleHit>();
        return std::optional<RuleHit>(it->second);
    }
    std::optional<BackgroundReach> background() const override {
        if (!reaches_) return std::nullopt;
        return BackgroundReach{nullptr, {1}};
    }
    bool still_holds(const RuleHit&, const BlockMoment&) const override { return true; }
    std::string why(const LimitHit&) const override { return name_; }
    std::string why_again(const LimitHit&) const override { return name_; }
    std::string_view why_not_any_more() const override { return name_; }

  private:
    std::string name_;
    std::vector<std::string>& asked_;
    bool reaches_;
    std::map<std::string, RuleHit> hits_;
};

class BlockRuleWalkTest : public test::MonitorTest {
  protected:
    ScriptedRule& add(const std::string& name, bool reaches_background = false) {
        auto rule = std::make_unique<ScriptedRule>(name, asked_, reaches_background);
        ScriptedRule& out = *rule;
        rules_.push_back(std::move(rule));
        return out;
    }
    LimitEnforcer& enforcer() {
        enforcer_ = std::make_shared<LimitEnforcer>(LimitEnforcerDeps{
            .db = db_,
            .emit = events_.sink(),
            .timers = &countdowns_,
            .pending = pending_,
            .close_program = [](std::string_view) { return int64_t{1}; },
            .monotonic_now = [] { return std::chrono::steady_clock::time_point(); },
            .rules = std::move(rules_),
        });
        enforcer_->begin_poll(kToday);
        return *enforcer_;
    }
    std::vector<int64_t> figures(std::string_view event) const {
        std::vector<int64_t> out;
        for (const Json& p : events_.payloads(event)) out.push_back(p["limit_minutes"]);
        return out;
    }

    std::vector<std::string> asked_;
    std::vector<std::unique_ptr<BlockRule>> rules_;
    std::shared_ptr<LimitEnforcer> enforcer_;
};

// Every rule is asked, in order; every prompt goes out; only the first close
// warns and counts down, whichever rules come before or after it.
TEST_F(BlockRuleWalkTest, EveryRuleIsAskedInOrderEachPromptSentTheFirstCloseEnforced) {
    using O = BlockOutcome;
    struct Case {
        const char* what;
        std::vector<std::optional<O>> rules;  // what each rule answers for the program
        std::vector<int64_t> prompts;         // the figures (rule positions) sent
        std::vector<int64_t> warnings;
    };
    const Case cases[] = {
        {"nothing holds", {std::nullopt, std::nullopt}, {}, {}},
        {"a prompt, then two closes", {O::Prompt, O::Close, O::Close}, {0}, {1}},
        {"a close, then a prompt", {O::Close, O::Prompt}, {1}, {0}},
        {"two prompts around nothing", {O::Prompt, std::nullopt, O::Prompt}, {0, 2}, {}},
        {"a later close alone", {std::nullopt, O::Close}, {}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked_.clear();
        events_.clear();
        std::vector<std::string> expected_asked;
        for (size_t i = 0; i < c.rules.size(); ++i) {
            ScriptedRule& rule = add("rule" + std::to_string(i));
            if (c.rules[i]) rule.holds(kGame, *c.rules[i], static_cast<int64_t>(i));
            expected_asked.push_back("rule" + std::to_string(i) + " " + kGame);
        }
        const size_t countdowns = countdowns_.scheduled();
        enforcer().step(kGame, kGame, 42);
        EXPECT_EQ(asked_, expected_asked);
        EXPECT_EQ(figures(kSoftBlockFiredEvent), c.prompts);
        EXPECT_EQ(figures(kHardBlockWarningEvent), c.warnings);
        EXPECT_EQ(countdowns_.scheduled() - countdowns, c.warnings.size());
        countdowns_.run_all();
    }
}

// Programs not in front are asked only of the rules that reach them, and only
// their closes count: a prompt is for the program in front.
TEST_F(BlockRuleWalkTest, TheBackgroundIsAskedOnlyOfRulesThatReachItAndOnlyForCloses) {
    auto& processes = *platform_.processes;
    processes.add_exe(10, "/usr/bin/prompted");
    processes.add_exe(11, "/usr/bin/closed");
    processes.add_exe(12, "/usr/bin/front");
    add("front-only").holds("/usr/bin/closed", BlockOutcome::Close, 1);
    add("reaching", true)
        .holds("/usr/bin/prompted", BlockOutcome::Prompt, 2)
        .holds("/usr/bin/closed", BlockOutcome::Close, 3)
        .holds("/usr/bin/front", BlockOutcome::Close, 4);
    LimitEnforcer& walk = enforcer();
    walk.step_background(processes, "/usr/bin/front");
    EXPECT_THAT(asked_, ElementsAre("reaching /usr/bin/prompted", "reaching /usr/bin/closed"));
    EXPECT_THAT(figures(kSoftBlockFiredEvent), IsEmpty());
    EXPECT_THAT(figures(kHardBlockWarningEvent), ElementsAre(3));

    // No rule reaching the background: the process list is not read.
    rules_.clear();
    add("front-only").holds("/usr/bin/closed", BlockOutcome::Close, 1);
    const auto reads = processes.snapshots;
    enforcer().step_background(processes, "");
    EXPECT_EQ(processes.snapshots, reads);
}

// A close is stored under its rule's name and found again after a restart by
// the rule of that name, whatever its kind; a row no rule names is left alone.
TEST_F(BlockRuleWalkTest, ACloseComesBackAfterARestartThroughItsRulesStoredName) {
    // The stored close belongs to the scripted hits' app.
    ASSERT_EQ(app(kGame, "Game"), 1);
    add("closer").holds(kGame, BlockOutcome::Close, 7);
    enforcer().step(kGame, kGame, 42);
    ASSERT_EQ(countdowns_.scheduled(), 1u);
    countdowns_.run_all();
    auto stored = [&] {
        auto guard = db_->lock();
        return db::limit_closes_of_day(*guard, kToday);
    }();
    ASSERT_TRUE(stored.has_value()) << stored.error().display();
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0].kind, "closer");
    EXPECT_EQ((*stored)[0].run, 7);

    struct Case {
        const char* rule;
        bool warned;  // a warning first, else closed again at once
    };
    for (const Case& c : {Case{"closer", false}, Case{"another", true}}) {
        SCOPED_TRACE(c.rule);
        events_.clear();
        add(c.rule).holds(kGame, BlockOutcome::Close, 7);
        enforcer().step(kGame, kGame, 43);
        EXPECT_EQ(figures(kHardBlockWarningEvent).size(), c.warned ? 1u : 0u);
        countdowns_.run_all();
        EXPECT_THAT(figures(kHardBlockFiredEvent), ElementsAre(7));
    }
}

class BlockRuleKindsTest : public test::MonitorTest {};

// The names the registered kinds' closes are stored under: stored rows rely on
// them, so they never change.
TEST_F(BlockRuleKindsTest, EachKindKeepsItsStoredName) {
    auto rules = registered_block_rules(BlockRuleDeps{db_, limits_, schedules_});
    std::vector<std::string> names;
    for (const auto& rule : rules) names.push_back(std::string(rule->stored_name()));
    EXPECT_THAT(names, ElementsAre("daily_limit", "schedule", "focus"));
}

// What each registered kind answers for a program it holds: its kind, outcome,
// source and run, the payload the page gets, and the reason the log gives.
TEST_F(BlockRuleKindsTest, EachKindReportsItsHit) {
    const BlockRuleDeps deps{db_, limits_, schedules_};
    auto rules = registered_block_rules(deps);
    std::vector<BlockKind> kinds;
    for (const auto& rule : rules) kinds.push_back(rule->kind());
    // The limit is asked first, so its warning is the one shown when both hold.
    ASSERT_THAT(kinds, ElementsAre(BlockKind::DailyLimit, BlockKind::Schedule, BlockKind::Focus));
    // The focus phase the session stands in, begun a minute before the fixture's noon.
    const int64_t phase_start = unix_ms_now() - 60'000;

    struct Case {
        const char* what;
        const char* mode;      // the app's block mode
        bool scheduled;        // named by the live schedule 11:00-13:00
        bool focused;          // listed by the running focus session (profile 5)
        size_t rule;           // which rule holds it
        BlockOutcome outcome;  // and for what
        const char* payload;   // with <id> and <sid> for the app and schedule ids
        const char* why;
    };
    const Case cases[] = {
        {"soft limit used up", "soft", false, false, 0, BlockOutcome::Prompt,
         R"({"app_id":<id>,"bundle_id":"c:\\games\\game.exe","seconds_used":61,)"
         R"("limit_minutes":1,"display_name":"Game"})",
         "61s / 1min limit"},
        {"hard limit used up", "hard", false, false, 0, BlockOutcome::Close,
         R"({"app_id":<id>,"bundle_id":"c:\\games\\game.exe","seconds_used":61,)"
         R"("limit_minutes":1,"display_name":"Game"})",
         "61s / 1min limit"},
        {"live schedule", "none", true, false, 1, BlockOutcome::Close,
         R"({"app_id":<id>,"bundle_id":"c:\\games\\game.exe","seconds_used":61,)"
         R"("limit_minutes":1,"display_name":"Game","schedule_id":<sid>,)"
         R"("schedule_name":"Deep work"})",
         "schedule #<sid> 'Deep work' is live"},
        {"focus session", "none", false, true, 2, BlockOutcome::Close,
         R"({"app_id":<id>,"bundle_id":"c:\\games\\game.exe","seconds_used":61,)"
         R"("limit_minutes":1,"display_name":"Game","focus_name":"Deep work"})",
         "focus session 'Deep work' blocks it"},
    };
    auto fill = [](std::string text, int64_t id, int64_t sid) {
        for (const auto& [from, to] :
             {std::pair<std::string, int64_t>{"<id>", id}, {"<sid>", sid}}) {
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from)) {
                text.replace(at, from.size(), std::to_string(to));
            }
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec(
            "DELETE FROM schedules; DELETE FROM usage_records; DELETE FROM apps; DELETE FROM "
            "app_settings");
        schedules_->invalidate();
        int64_t id = app(kGame, "Game", 1, c.mode);
        set_used(id, kToday, 61);
        int64_t sid =
            c.scheduled ? schedule("Deep work", "[" + std::to_string(id) + "]", 660, 780) : 0;
        if (c.focused) {
            domain::FocusBlock block;
            block.profile_id = 5;
            block.name = "Deep work";
            block.app_ids = {id};
            block.focus_seconds = 1500;
            block.cycles = 1;
            block.phase_started_ms = phase_start;
            block.phase_seconds = 1500;
            auto guard = db_->lock();
            ASSERT_TRUE(domain::write_focus_block(*guard, block).has_value());
        }
        const BlockMoment now{kToday, local_now()};
        for (size_t i = 0; i < rules.size(); ++i) {
            rules[i]->begin_poll(now);
            auto hit = rules[i]->check(kGame, now, nullptr);
            ASSERT_TRUE(hit.has_value());
            ASSERT_EQ(hit->has_value(), i == c.rule) << "rule " << i;
            if (i != c.rule) continue;
            const RuleHit& found = **hit;
            EXPECT_EQ(found.hit.kind, rules[i]->kind());
            EXPECT_EQ(found.outcome, c.outcome);
            // The run: the limit in force, the window's start (day number * 1440 +
            // 11:00), or the focus phase's start.
            const int64_t run = c.scheduled ? days_from_civil(*parse_ymd(kToday)) * 1440 + 660
                                : c.focused ? phase_start
                                            : 1;
            EXPECT_EQ(found.source, c.focused ? 5 : sid);
            EXPECT_EQ(found.run, run);
            EXPECT_EQ(dump_json(to_json(found.hit)), fill(c.payload, id, sid));
            EXPECT_EQ(rules[i]->why(found.hit), fill(c.why, id, sid));
            if (c.outcome == BlockOutcome::Close) {
                EXPECT_TRUE(rules[i]->still_holds(found, now));
            }
        }
    }
}

}  // namespace
}  // namespace quorvel::services
