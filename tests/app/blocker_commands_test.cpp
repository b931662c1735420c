#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/hosts.h"
#include "support/clock.h"
#include "support/dispatch.h"
#include "support/manual_timers.h"
#include "support/scoped_env.h"
#include "support/small_file.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvel::app {
namespace {

// Whose section the blocker writes.
constexpr uint32_t kUser = 1001;

// The blocker commands as the page calls them, on a hosts file under a temp $SystemRoot.
class BlockerCommandsTest : public test::DispatchTest {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        services_.follow_changes(db_, [](std::string_view, const Json&) { return true; });
        extension_.emplace(services_.blocklist_subscribers.subscribe());
        std::filesystem::create_directories(hosts_.parent_path());
        std::ofstream(hosts_) << "127.0.0.1 localhost\n";
        services_.website_blocker = make_blocker();
    }
    std::shared_ptr<domain::WebsiteBlocker> make_blocker() {
        return std::make_shared<domain::WebsiteBlocker>(domain::WebsiteBlockerDeps{
            .db = db_,
            .hosts = platform::make_direct_hosts_writer(platform::make_hosts_files(), kUser),
            .unblocks = services_.temporary_unblocks,
            .subscribers = services_.blocklist_subscribers,
            .timers = timers_,
        });
    }
    std::string hosts() { return test::read_small_file(hosts_); }
    // How often the extension's change stream has been told since the last look.
    int told() {
        int n = 0;
        while (extension_->receiver.try_receive()) ++n;
        return n;
    }

    test::TempDir root_;
    test::ScopedEnv system_root_{"SystemRoot", root_.path().c_str()};
    std::filesystem::path hosts_ = root_.path() / "System32" / "drivers" / "etc" / "hosts";
    test::ManualTimers timers_;
    std::optional<domain::BlocklistSubscribers::Subscription> extension_;
};

TEST_F(BlockerCommandsTest, ApplyWritesTheManagedSection) {
    EXPECT_TRUE(
        ok("apply_website_blocklist", R"({"domains": ["News.Example.com"]})").value.is_null());
    EXPECT_EQ(hosts(),
              "127.0.0.1 localhost\n\n"
              "# >>> quorvel:blocklist uid=1001 >>>\n"
              "# Quorvel-managed blocklist. Don't edit by hand — the app rewrites this section.\n"
              "255.255.255.255 news.example.com\n"
              "# <<< quorvel:blocklist uid=1001 <<<\n");
}

// The page's rewrite after its own change: the list as stored now, not a copy it holds.
TEST_F(BlockerCommandsTest, ApplyStoredWritesTheStoredListAsItIsNow) {
    ok("add_blocked_website", R"({"domain": "news.example.com"})");
    ok("add_blocked_website", R"({"domain": "mail.example.com"})");
    EXPECT_TRUE(ok("apply_stored_blocklist").value.is_null());
    EXPECT_NE(hosts().find("255.255.255.255 news.example.com\n"), std::string::npos) << hosts();
    EXPECT_NE(hosts().find("255.255.255.255 mail.example.com\n"), std::string::npos) << hosts();

    exec("DELETE FROM blocked_websites WHERE domain = 'news.example.com'");
    ok("apply_stored_blocklist");
    EXPECT_EQ(hosts().find("news.example.com"), std::string::npos) << hosts();
    EXPECT_NE(hosts().find("255.255.255.255 mail.example.com\n"), std::string::npos) << hosts();

    services_.website_blocker.reset();
    EXPECT_EQ(call("apply_stored_blocklist").text(), "internal: website blocker is not running");
    services_.website_blocker = make_blocker();
}

TEST_F(BlockerCommandsTest, AnExpiredTimedBlockOfABlockedSiteLeavesItBlocked) {
    ok("add_blocked_website", R"({"domain": "news.example.com"})");
    ok("block_blocked_site_temporarily",
       R"({"site": "news.example.com", "durationMinutes": 1, "locked": false})");
    timers_.advance(std::chrono::minutes(1));
    EXPECT_EQ(timers_.waiting(), 0u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM blocked_websites WHERE domain = 'news.example.com'"), 1);
    EXPECT_NE(hosts().find("255.255.255.255 news.example.com\n"), std::string::npos) << hosts();
}

// A caller written before blocks could be locked sends no `locked`: the block
// is made, and ends, as before.
TEST_F(BlockerCommandsTest, ATimedBlockWithoutLockedIsAnUnlockedOne) {
    ok("block_blocked_site_temporarily", R"({"site": "news.example.com", "durationMinutes": 1})");
    EXPECT_NE(hosts().find("255.255.255.255 news.example.com\n"), std::string::npos) << hosts();
    timers_.advance(std::chrono::minutes(1));
    EXPECT_EQ(hosts().find("news.example.com"), std::string::npos) << hosts();
}

TEST_F(BlockerCommandsTest, EachChangeOfTheStoredListIsToldAndAResetEmptiesTheSection) {
    // The extension's change streams hear of it too, so it redirects a new block at once.
    auto stream = services_.blocklist_subscribers.subscribe();
    ok("add_blocked_website", R"({"domain": "news.example.com"})");
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(stream.receiver.pending(), 1u);
    EXPECT_FALSE(call("add_blocked_website", R"({"domain": "not a domain"})").ok);
    EXPECT_EQ(told(), 0);
    int64_t id = scalar("SELECT id FROM blocked_websites");
    ok("delete_blocked_website", "{\"id\": " + std::to_string(id) + "}");
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(stream.receiver.pending(), 2u);
    services_.blocklist_subscribers.unsubscribe(stream.id);

    // Another user's block on the same machine outlives this user's reset.
    const std::string other =
        "# >>> quorvel:blocklist uid=1002 >>>\n"
        "# Quorvel-managed blocklist. Don't edit by hand — the app rewrites this section.\n"
        "255.255.255.255 other-site.net\n"
        "# <<< quorvel:blocklist uid=1002 <<<\n";
    std::ofstream(hosts_) << "127.0.0.1 localhost\n\n" << other;
    ok("add_blocked_website", R"({"domain": "news.example.com"})");
    ok("apply_website_blocklist", R"({"domains": ["news.example.com"]})");
    ASSERT_NE(hosts().find("255.255.255.255 news.example.com\n"), std::string::npos);
    ok("factory_reset");
    EXPECT_EQ(told(), 2) << "the add and the reset";
    EXPECT_EQ(hosts(), "127.0.0.1 localhost\n\n" + other);
}

// The pages show a lifted block with its end: the list answers it, and the
// extension hears when an unblock starts and when it ends.
TEST_F(BlockerCommandsTest, ATemporaryUnblockIsListedWithItsEndUntilItEnds) {
    test::FakeClock clock({1714557600, 0});
    ok("add_blocked_website", R"({"domain": "news.example.com"})");
    ok("add_blocked_website", R"({"domain": "mail.example.com"})");
    ok("apply_website_blocklist", R"({"domains": ["mail.example.com", "news.example.com"]})");
    auto until_of = [this](const std::string& domain) {
        for (const auto& row : ok("list_blocked_websites").value) {
            if (row["domain"] == domain) return row.value("unblocked_until", Json("absent"));
        }
        return Json("not listed");
    };
    EXPECT_EQ(until_of("news.example.com"), Json(nullptr));

    told();
    ok("unblock_blocked_site_temporarily",
       R"({"site": "news.example.com", "durationMinutes": 15})");
    EXPECT_GE(told(), 1);
    EXPECT_EQ(until_of("news.example.com"), Json(1714557600 + 15 * 60));
    EXPECT_EQ(until_of("mail.example.com"), Json(nullptr));
    EXPECT_EQ(hosts().find("255.255.255.255 news.example.com\n"), std::string::npos) << hosts();

    told();
    clock.advance_seconds(15 * 60);
    timers_.advance(std::chrono::minutes(15));
    EXPECT_GE(told(), 1);
    EXPECT_EQ(until_of("news.example.com"), Json(nullptr));
    EXPECT_NE(hosts().find("255.255.255.255 news.example.com\n"), std::string::npos) << hosts();
}

// The end listed is the one applied: the minutes asked for, within 1..=120,
// and a domain stored in another letter case is not shown as lifted, as the
// hosts file does not lift it either.
TEST_F(BlockerCommandsTest, TheListedEndIsTheUnblockApplied) {
    test::FakeClock clock({1714557600, 0});
    ok("add_blocked_website", R"({"domain": "news.example.com"})");
    struct Case {
        const char* site;
        int64_t minutes;
        Json until;
    };
    const Case cases[] = {
        {"news.example.com", 5, Json(1714557600 + 5 * 60)},
        {"news.example.com", 15, Json(1714557600 + 15 * 60)},
        {"news.example.com", 60, Json(1714557600 + 60 * 60)},
        {"news.example.com", 0, Json(1714557600 + 60)},
        {"news.example.com", 500, Json(1714557600 + 120 * 60)},
        {"News.Example.com", 15, Json(nullptr)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " for " + std::to_string(c.minutes));
        // Each case starts from no unblock at all.
        timers_.advance(std::chrono::hours(3));
        ok("unblock_blocked_site_temporarily",
           fmt::format(R"({{"site": "{}", "durationMinutes": {}}})", c.site, c.minutes));
        auto list = ok("list_blocked_websites").value;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].value("unblocked_until", Json("absent")), c.until);
    }
}

TEST_F(BlockerCommandsTest, WithoutABlockerTheCommandsSaySo) {
    services_.website_blocker.reset();
    EXPECT_EQ(call("apply_website_blocklist", R"({"domains": []})").text(),
              "internal: website blocker is not running");
    services_.website_blocker = make_blocker();
}

// The stored list's readers (the extension's blocklist answer) learn of a
// site block a rule adds or removes, as they do of the page's own changes.
TEST_F(BlockerCommandsTest, ARuleThatBlocksOrUnblocksASiteAnnouncesTheChange) {
    platform_.foreground->current =
        platform::ForegroundSample{"/usr/share/code/code", "main.cpp", "code", 42};
    struct Case {
        const char* action;
        int announced;
    };
    const Case cases[] = {
        {R"({"type": "add_site_block", "domain": "reddit.com"})", 1},
        {R"({"type": "remove_site_block", "domain": "reddit.com"})", 1},
        {R"({"type": "pause_all_blocks", "pause_duration_minutes": 5})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        exec("DELETE FROM context_rules");
        ok("insert_context_rule", std::string(R"({"name": "code", "isActive": true,
            "condition": {"type": "app_in_focus", "bundle_id": "code"}, "action": )") +
                                      c.action + "}");
        told();
        ASSERT_EQ(ok("evaluate_context_rules_now").value.size(), 1u);
        EXPECT_EQ(told(), c.announced);
    }
}

}  // namespace
}  // namespace quorvel::app
