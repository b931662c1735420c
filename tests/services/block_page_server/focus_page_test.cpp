// The block page of a site the focus session blocks or a lock holds, and the
// unblock of a locked site, over a real loopback socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../domain/website_blocker/hosts_fixture.h"
#include "common/clock.h"
#include "db/repo/block_timers.h"
#include "db/repo/sites.h"
#include "domain/focus_block/focus_block.h"
#include "platform/this_process.h"
#include "services/block_page_server/server.h"
#include "support/clock.h"
#include "support/loopback.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The page the server fills: its head is where the site's script goes.
constexpr std::string_view kDocument = "<html><head></head><body></body></html>";

// Fixture: a fake clock at 12:00 UTC with the zone forced to UTC, so times left and clock times on
// the page are fixed, and a block page server on a free loopback port built over the base's
// database, blocker and unblocks.
class FocusBlockPageTest : public HostsTest {
  protected:
    void SetUp() override {
        HostsTest::SetUp();
        clock_.set("2025-03-10T12:00:00Z");
        // Each test starts with the default uid; a test may restart with another.
        start(services::default_api_uid());
    }
    void TearDown() override {
        // Stopped before the base tears down the database and blocker it uses.
        server_->stop();
        HostsTest::TearDown();
    }

    // Serves the connections of `api_uid` (none: everyone's) as the user's own.
    void start(std::optional<uint32_t> api_uid) {
        // A restart stops the old server first, so only one is serving.
        if (server_) server_->stop();
        services::BlockPageServerOptions options;
        // Port 0 lets the system pick a free port; port_ is read back after start.
        options.port = 0;
        options.fallback_port = 0;
        options.io_timeout = 300ms;
        options.request_deadline = 5s;
        options.api_uid = api_uid;
        server_ = std::make_unique<services::BlockPageServer>(
            services::BlockPageServerDeps{
                .db = db_,
                .blocker = blocker_,
                .unblocks = unblocks_,
                .subscribers = subscribers_,
                .heartbeat = heartbeat_,
                .version = "0.3.2",
                .document = std::string(kDocument),
            },
            options);
        auto started = server_->start();
        ASSERT_TRUE(started.has_value()) << started.error().message();
        // Read after start because only then is the chosen port known.
        port_ = server_->port();
    }

    // A session over news.test that began its first 25-minute focus phase a
    // minute ago; two cycles with 5-minute breaks end at 12:59.
    domain::FocusBlock session(bool locked) {
        domain::FocusBlock block;
        block.profile_id = 3;
        block.name = "Deep work";
        block.locked = locked;
        block.sites = {"news.test"};
        block.focus_seconds = 25 * 60;
        block.break_seconds = 5 * 60;
        block.cycles = 2;
        // One minute (60,000 ms) into a 25-minute phase gives "24 min left" at 12:00; the planned
        // end is 11:59 plus 25 + 5 + 25 + 5 minutes, i.e. 12:59, which gives "59 min left".
        block.phase_started_ms = now_ms() - 60'000;
        block.phase_seconds = 25 * 60;
        // Only a locked session has a lock end; it is the session's planned end.
        if (locked) block.locked_until_ms = domain::planned_end_ms(block);
        return block;
    }
    void write(const domain::FocusBlock& block) {
        // The guard holds the database lock for the whole write.
        auto guard = db_->lock();
        ASSERT_TRUE(domain::write_focus_block(*guard, block).has_value());
    }
    // A timed block of `domain`, stored, ending `minutes` from now.
    void timed_block(const std::string& domain, int64_t minutes, bool locked) {
        store(domain);
        auto guard = db_->lock();
        auto id = db::find_blocked_website_id_any_case(*guard, domain);
        // Both the lookup and the id it holds must be present.
        ASSERT_TRUE(id && *id);
        // Seconds since the epoch: at 12:00 with 180 minutes this is 15:00, the time the locked
        // case expects on the page.
        ASSERT_TRUE(db::set_blocked_until(*guard, **id, now_ms() / 1000 + minutes * 60, locked)
                        .has_value());
    }
    static int64_t now_ms() { return static_cast<int64_t>(unix_ms_now()); }

    std::string page(const std::string& host) {
        // Connection: close makes the server end the reply, so the exchange reads the whole
        // response.
        return test::exchange(port_,
                              "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    }
    // What the page is told beyond the site: the script's second statement.
    std::string block_script(const std::string& host) {
        std::string raw = page(host);
        const std::string open = "window.__QUORVEL_BLOCK__ = ";
        size_t at = raw.find(open);
        if (at == std::string::npos) return "";
        // Up to the next statement (the return address) or the script's end.
        size_t end = std::min(raw.find("; window.", at), raw.find(";</script>", at));
        // For "window.__QUORVEL_BLOCK__ = {...}; window.x" this yields just "{...}".
        return raw.substr(at + open.size(), end - at - open.size());
    }
    std::string unblock(const std::string& site) {
        std::string body = "{\"site\":\"" + site + "\",\"duration\":5}";
        // The Origin is the server's own loopback address and port.
        return test::exchange(port_,
                              "POST /api/unblock HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: "
                              "http://127.0.0.1:" +
                                  std::to_string(port_) + "\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    ScopedTz tz_{"UTC"};
    FakeClock clock_;
    domain::ExtensionHeartbeat heartbeat_;
    std::unique_ptr<services::BlockPageServer> server_;
    uint16_t port_ = 0;
};

TEST_F(FocusBlockPageTest, ThePageSaysWhyTheSessionOrALockBlocksTheSite) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::string host;
        std::string told;  // the JSON the page gets; empty: nothing beyond the site
    };
    const Case cases[] = {
        {"a focus phase listing the site", [this] { write(session(false)); }, "news.test",
         R"({"focus":"Blocked during your focus session, 24 min left","lock":""})"},
        {"the same under its www. name, in capitals", [this] { write(session(false)); },
         "WWW.News.Test",
         R"({"focus":"Blocked during your focus session, 24 min left","lock":""})"},
        {"a paused focus phase keeps its time left",
         [this] {
             auto block = session(false);
             // Paused 10 minutes and 1 ms into the phase: 14 min 59.999 s remain, shown as 15,
             // while the clock still reads one minute in.
             block.paused_at_ms = block.phase_started_ms + 10 * 60'000 + 1;
             write(block);
         },
         "news.test", R"({"focus":"Blocked during your focus session, 15 min left","lock":""})"},
        {"a locked session", [this] { write(session(true)); }, "news.test",
         R"({"focus":"Blocked during your focus session, 24 min left","lock":"Locked · 59 min left"})"},
        {"a locked session in its break: the lock holds",
         [this] {
             auto block = session(true);
             // In its break the session no longer blocks, so "focus" is empty while the lock still
             // holds.
             block.phase = domain::kPhaseBreak;
             block.phase_seconds = 5 * 60;
             write(block);
         },
         "news.test", R"({"focus":"","lock":"Locked · 59 min left"})"},
        {"a locked timed block of more than an hour",
         [this] { timed_block("video.test", 3 * 60, true); }, "video.test",
         R"({"focus":"","lock":"Locked until 15:00"})"},
        {"a timed block that is not locked", [this] { timed_block("video.test", 30, false); },
         "video.test", ""},
        {"a site the session does not list", [this] { write(session(true)); }, "other.test", ""},
        {"a session that has ended",
         [this] {
             auto block = session(true);
             // Moved two hours back, the planned end becomes 10:59, so neither the session nor its
             // lock holds at 12:00.
             block.phase_started_ms -= 2 * 3600'000;
             block.locked_until_ms = *block.locked_until_ms - 2 * 3600'000;
             write(block);
         },
         "news.test", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied so each case sees only what its own setup stored.
        exec("DELETE FROM app_settings; DELETE FROM blocked_websites");
        c.setup();
        EXPECT_EQ(block_script(c.host), c.told);
    }
}

TEST_F(FocusBlockPageTest, OnlyTheUsersOwnConnectionsHearOfTheSessionAndItsLock) {
    write(session(true));
    const std::string told =
        R"({"focus":"Blocked during your focus session, 24 min left","lock":"Locked · 59 min left"})";
    const uint32_t me = platform::own_user_id();
    struct Case {
        const char* whose;
        std::optional<uint32_t> api_uid;
        bool told;
    };
    const Case cases[] = {
        {"the user's own connection", me, true},
        {"anyone's, when the program serves everyone (run as root)", std::nullopt, true},
        // This test's connections stand for another user's.
        {"another user's connection", me + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.whose);
        // Restarts the server serving only the given uid, or everyone when none.
        start(c.api_uid);
        if (c.told) {
            EXPECT_EQ(block_script("news.test"), told);
            continue;
        }
        // The plain page, word for word as for a site nothing but the list blocks (its
        // return address is the request's own).
        std::string raw = page("news.test");
        ASSERT_NE(raw.find("\r\n\r\n"), std::string::npos) << raw;
        // The body must equal the page filled with no extra information and the request's own
        // return address.
        EXPECT_EQ(raw.substr(raw.find("\r\n\r\n") + 4),
                  services::fill_block_page(kDocument, "news.test", {}, "http://news.test/"));
        EXPECT_EQ(raw.find("focus session"), std::string::npos) << raw;
        EXPECT_EQ(raw.find("Locked"), std::string::npos) << raw;
    }
}

TEST_F(FocusBlockPageTest, ALockedSiteIsNotUnblockedUntilTheLockEnds) {
    store("news.test");
    // Applied so the hosts file really blocks the site before the unblock is tried.
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    write(session(true));
    // As stored, and as the page under the www. name asks.
    for (const std::string site : {"news.test", "www.news.test"}) {
        SCOPED_TRACE(site);
        std::string raw = unblock(site);
        EXPECT_NE(raw.find("HTTP/1.1 403 Forbidden\r\n"), std::string::npos) << raw;
        // The lock ends at 12:59, the session's planned end.
        EXPECT_NE(raw.find(R"({"error":"news.test is locked until 12:59. It can't be unblocked )"
                           R"(before then.","ok":false})"),
                  std::string::npos)
            << raw;
    }
    // The refused requests left the hosts entry in place and granted no unblock.
    EXPECT_TRUE(hosts_blocks("news.test"));
    EXPECT_TRUE(unblocks_.in_force(0).empty());

    // A minute past the planned end, so the lock is over and the same request succeeds.
    clock_.set("2025-03-10T13:00:00Z");
    std::string raw = unblock("news.test");
    EXPECT_NE(raw.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << raw;
    EXPECT_FALSE(hosts_blocks("news.test"));
}

}  // namespace
}  // namespace quorvel::test
