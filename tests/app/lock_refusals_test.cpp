// What a lock refuses, as the page calls it, with any arguments: unblocking,
// removing or re-blocking a locked site for less, extending the limit of a
// program a locked session blocks, the reset, the session's own edges and its
// stored form; and that each goes through once the lock has ended, or when
// the session was never locked.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "db/repo/block_timers.h"
#include "domain/focus_block/focus_block.h"
#include "platform/hosts.h"
#include "support/clock.h"
#include "support/dispatch.h"
#include "support/manual_timers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

constexpr uint32_t kUser = 1001;

class LockRefusalsTest : public test::DispatchTest {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        clock_.set("2025-03-10T12:00:00Z");
        std::filesystem::create_directories(hosts_.parent_path());
        std::ofstream(hosts_) << "127.0.0.1 localhost\n";
        services_.website_blocker =
            std::make_shared<domain::WebsiteBlocker>(domain::WebsiteBlockerDeps{
                .db = db_,
                .hosts = platform::make_direct_hosts_writer(platform::make_hosts_files(), kUser),
                .unblocks = services_.temporary_unblocks,
                .subscribers = services_.blocklist_subscribers,
                .timers = timers_,
            });
    }

    // Stored sites, a tracked app, a focus session that blocks news.example.com
    // and the app (locked until 12:59: two cycles of 25 minutes of focus
    // and 5 of break, begun at 11:59), and a timed block of mail.example.com
    // locked until 12:30.
    void seed(bool locked) {
        exec("DELETE FROM blocked_websites; DELETE FROM apps; DELETE FROM app_settings");
        ok("add_blocked_website", R"({"domain": "news.example.com"})");
        ok("add_blocked_website", R"({"domain": "mail.example.com"})");
        exec("INSERT INTO apps (bundle_id, display_name) VALUES ('game.exe', 'Game')");
        app_id_ = scalar("SELECT id FROM apps");
        news_id_ = scalar("SELECT id FROM blocked_websites WHERE domain = 'news.example.com'");
        mail_id_ = scalar("SELECT id FROM blocked_websites WHERE domain = 'mail.example.com'");
        const int64_t now_ms = static_cast<int64_t>(unix_ms_now());
        domain::FocusBlock block;
        block.profile_id = 3;
        block.name = "Deep work";
        block.locked = locked;
        block.app_ids = {app_id_};
        block.sites = {"news.example.com"};
        block.focus_seconds = 25 * 60;
        block.break_seconds = 5 * 60;
        block.cycles = 2;
        block.phase_started_ms = now_ms - 60'000;
        block.phase_seconds = 25 * 60;
        if (locked) block.locked_until_ms = domain::planned_end_ms(block);
        auto guard = db_->lock();
        ASSERT_TRUE(domain::write_focus_block(*guard, block).has_value());
        ASSERT_TRUE(
            db::set_blocked_until(*guard, mail_id_, now_ms / 1000 + 30 * 60, locked).has_value());
    }

    test::TempDir root_;
    test::ScopedEnv system_root_{"SystemRoot", root_.path().c_str()};
    std::filesystem::path hosts_ = root_.path() / "System32" / "drivers" / "etc" / "hosts";
    test::ScopedTz tz_{"UTC"};
    test::FakeClock clock_;
    test::ManualTimers timers_;
    int64_t app_id_ = 0;
    int64_t news_id_ = 0;
    int64_t mail_id_ = 0;
};

TEST_F(LockRefusalsTest, EachLockedChangeIsRefusedInItsWordsUntilTheLockEnds) {
    struct Case {
        const char* what;
        const char* command;
        std::function<std::string()> args;
        const char* refusal;
    };
    const Case cases[] = {
        {"unblocking a site of the locked session", "unblock_blocked_site_temporarily",
         [] { return R"({"site": "news.example.com", "durationMinutes": 5})"; },
         "news.example.com is locked until 12:59. It can't be unblocked before then."},
        {"removing a site of the locked session", "delete_blocked_website",
         [this] { return fmt::format(R"({{"id": {}}})", news_id_); },
         "news.example.com is locked until 12:59. It can't be removed before then."},
        {"unblocking a locked timed block", "unblock_blocked_site_temporarily",
         [] { return R"({"site": "mail.example.com", "durationMinutes": 5})"; },
         "mail.example.com is locked until 12:30. It can't be unblocked before then."},
        {"removing a locked timed block", "delete_blocked_website",
         [this] { return fmt::format(R"({{"id": {}}})", mail_id_); },
         "mail.example.com is locked until 12:30. It can't be removed before then."},
        {"extending the limit of a blocked program", "add_daily_limit_extra",
         [this] { return fmt::format(R"({{"id": {}, "minutes": 5}})", app_id_); },
         "Game is locked by your focus session until 12:59. Its limit can't be extended."},
        {"the reset", "factory_reset", [] { return std::string(); },
         "A locked block runs until 12:59. The reset can run after it ends."},
        {"a second, unlocked block of a locked site", "block_blocked_site_temporarily",
         [] { return R"({"site": "mail.example.com", "durationMinutes": 0, "locked": false})"; },
         "mail.example.com is locked until 12:30. Its block can be made longer, not shorter or "
         "unlocked."},
        {"a second, shorter block of a locked site", "block_blocked_site_temporarily",
         [] { return R"({"site": "Mail.Example.com", "durationMinutes": 10, "locked": true})"; },
         "mail.example.com is locked until 12:30. Its block can be made longer, not shorter or "
         "unlocked."},
        {"a list that leaves a locked site out", "apply_website_blocklist",
         [] { return R"({"domains": ["news.example.com"]})"; },
         "mail.example.com is locked until 12:30. It can't be unblocked before then."},
        {"writing the stored session", "set_setting",
         [] { return R"({"key": "quorvel:focus_block", "value": ""})"; },
         "A locked block runs until 12:59. Quorvel's own settings can't be changed before then."},
        {"ending the session", "end_focus_block", [] { return std::string(); },
         "This focus session is locked until 12:59. It can't be stopped before then."},
        {"pausing it, with the caller's time", "pause_focus_block", [] { return R"({"atMs": 0})"; },
         "This focus session is locked until 12:59. It can't be paused."},
        // The caller's time is not read: a break dated far ahead is an early break.
        {"a break dated 1000 days ahead", "focus_block_phase",
         [] { return R"({"phase": "break", "cycle": 1, "atMs": 1828000000000})"; },
         "This focus session is locked until 12:59. Its breaks come on time."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock_.set("2025-03-10T12:00:00Z");
        seed(true);
        test::Answer refused = call(c.command, c.args());
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.text(), std::string("permission denied: ") + c.refusal);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM blocked_websites"), 2);

        // Once both locks have ended, the same call goes through.
        seed(true);
        clock_.set("2025-03-10T13:00:00Z");
        ok(c.command, c.args());

        // A session that was never locked refuses nothing.
        clock_.set("2025-03-10T12:00:00Z");
        seed(false);
        ok(c.command, c.args());
    }
}

// The lock is told by the stored form of the site: another letter case or a
// "www." the user typed is the same site.
TEST_F(LockRefusalsTest, AnUnblockOfTheSiteInAnotherFormIsRefusedToo) {
    seed(true);
    for (const char* site : {"News.Example.com", " news.example.com "}) {
        SCOPED_TRACE(site);
        test::Answer refused = call("unblock_blocked_site_temporarily",
                                    fmt::format(R"({{"site": "{}", "durationMinutes": 5}})", site));
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.text().find("news.example.com is locked until 12:59."), std::string::npos)
            << refused.text();
    }
}

// A lock can be made longer, and the session's edges come only from the
// backend's clock: a crafted extension or phase is refused, never applied.
TEST_F(LockRefusalsTest, ALockGrowsButNoArgumentShortensIt) {
    seed(true);
    ok("block_blocked_site_temporarily",
       R"({"site": "mail.example.com", "durationMinutes": 120, "locked": true})");
    bool found = false;
    for (const auto& lock : ok("list_locks").value) {
        if (lock["name"] != "mail.example.com") continue;
        found = true;
        EXPECT_EQ(lock["until_ms"], int64_t{1741615200000}) << "14:00, two hours from now";
    }
    EXPECT_TRUE(found);

    struct Case {
        const char* command;
        const char* args;
        const char* refusal;
    };
    const Case cases[] = {
        {"extend_focus_block", R"({"seconds": -1000000000})",
         "permission denied: This focus session is locked until 12:59. It can't be shortened."},
        {"extend_focus_block", R"({"seconds": 0})",
         "permission denied: This focus session is locked until 12:59. It can't be shortened."},
        {"extend_focus_block", R"({"seconds": 1000000000})",
         "invalid input: an extension is 1 to 3600 seconds, not 1000000000"},
        {"focus_block_phase", R"({"phase": "focus", "cycle": 2, "atMs": 0})",
         "invalid input: the session is in its focus of cycle 1; it can't move to the focus of "
         "cycle 2"},
        {"focus_block_phase", R"({"phase": "break", "cycle": 7})",
         "invalid input: the session is in its focus of cycle 1; it can't move to the break of "
         "cycle 7"},
    };
    Json before = ok("get_focus_block").value;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        test::Answer refused = call(c.command, c.args);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.text(), c.refusal);
    }
    EXPECT_EQ(ok("get_focus_block").value, before) << "nothing moved";
    // Asking for the phase it is in changes nothing either.
    EXPECT_EQ(ok("focus_block_phase", R"({"phase": "focus", "cycle": 1, "atMs": 0})").value,
              before);

    // A rule that unblocks a locked site leaves it, as the page's delete does.
    platform_.foreground->current =
        platform::ForegroundSample{"/usr/share/code/code", "main.cpp", "code", 42};
    ok("insert_context_rule", R"({"name": "code", "isActive": true,
        "condition": {"type": "app_in_focus", "bundle_id": "code"},
        "action": {"type": "remove_site_block", "domain": "mail.example.com"}})");
    ok("evaluate_context_rules_now");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM blocked_websites WHERE domain = 'mail.example.com'"), 1);
}

}  // namespace
}  // namespace quorvel::app
