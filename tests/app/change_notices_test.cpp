// The services as the program makes them, over a real file: a write made the
// way any new command would make it (take the lock, run SQL, let go) reaches
// every cache and the page, with no call of its own to mark them.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "app/data_changed.h"
#include "app/services.h"
#include "common/periodic_thread.h"
#include "support/db_fixture.h"
#include "support/fake_platform.h"
#include "support/loopback.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

constexpr std::string_view kGame = "/usr/bin/game";
constexpr std::string_view kDay = "2024-05-01";

class ChangeNoticesTest : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        exec(
            "INSERT INTO apps (id, bundle_id, display_name, daily_limit_minutes, block_mode)"
            "  VALUES (1, '/usr/bin/game', 'Game', 60, 'hard');"
            "INSERT INTO usage_records (app_id, date, seconds) VALUES (1, '2024-05-01', 600);"
            "INSERT INTO schedules (id, name, days_of_week, start_minutes, end_minutes)"
            "  VALUES (1, 'night', 127, 0, 60);");
        services::ServiceDeps deps{db_, platform_.facilities, sleeper_,
                                   [this](std::string_view event, const Json&) {
                                       // The page's coalesced news follows on a timer
                                       // of its own; its test is the forwarder's.
                                       if (event == kDataChangedEvent) return true;
                                       std::lock_guard lock(events_mu_);
                                       events_.emplace_back(event);
                                       return true;
                                   }};
        make_system_services(services_, deps);
        make_block_page_server(services_, deps, {.port = 0, .fallback_port = 0});
        extension_.emplace(services_.blocklist_subscribers.subscribe());
        ASSERT_TRUE(services_.start(*services_.block_page_server).has_value());
    }
    void TearDown() override { services_.stop_all(); }

    // A write as a new command makes it.
    void write(std::string_view sql) {
        auto guard = db_->lock();
        auto done = guard->execute_batch(sql);
        ASSERT_TRUE(done.has_value()) << done.error().display() << "\n" << sql;
    }

    // The same write from a second connection, which no notice follows: what
    // a cache still answers afterwards shows that it is a cache.
    void write_unannounced(std::string_view sql) {
        auto conn = db::Connection::open(path_, SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(conn.has_value()) << conn.error().display();
        ASSERT_TRUE(conn->set_busy_timeout(5000).has_value());
        auto done = conn->execute_batch(sql);
        ASSERT_TRUE(done.has_value()) << done.error().display() << "\n" << sql;
    }

    std::vector<std::string> events() {
        std::lock_guard lock(events_mu_);
        return events_;
    }
    // How often the extension's change stream has been told so far.
    size_t blocklist_events() {
        while (extension_->receiver.try_receive()) ++told_;
        return told_;
    }

    // The domains the block page server answers the extension with (which
    // sends the link's key).
    std::string served_domains() {
        std::string reply = test::exchange(services_.block_page_server->port(),
                                           "GET /api/blocklist HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                           "X-Quorvel-Key: " +
                                               services_.extension_link->key() + "\r\n\r\n");
        size_t start = reply.find("{\"domains\":");
        if (start == std::string::npos) return reply;
        size_t end = reply.find(']', start);
        return reply.substr(start + 11, end - start - 10);
    }

    std::optional<int64_t> limit_of_game() {
        auto app = services_.limits->app_of(db_, kGame);
        EXPECT_TRUE(app.has_value()) << app.error().display();
        if (!app || !*app) return std::nullopt;
        return (*app)->daily_limit_minutes;
    }
    int64_t seconds_of_game() {
        auto used = services_.limits->seconds_used(db_, 1, kDay);
        EXPECT_TRUE(used.has_value()) << used.error().display();
        return used.value_or(-1);
    }
    std::vector<std::string> schedule_names() {
        auto list = services_.schedules->get(db_);
        EXPECT_TRUE(list.has_value()) << list.error().display();
        std::vector<std::string> names;
        if (list) {
            for (const auto& s : **list) names.push_back(s.name);
        }
        return names;
    }

    test::TempDir root_;
    // The blocker is built on the system hosts file; here that is a temp one.
    test::ScopedEnv system_root_{"SystemRoot", root_.path().c_str()};
    // The link socket starts with the server: in a private folder of this test.
    test::ScopedEnv runtime_dir_{"XDG_RUNTIME_DIR", root_.path().c_str()};
    test::FakePlatform platform_;
    Sleeper sleeper_;
    std::mutex events_mu_;
    std::vector<std::string> events_;
    Services services_;
    std::optional<domain::BlocklistSubscribers::Subscription> extension_;
    size_t told_ = 0;
};

TEST_F(ChangeNoticesTest, TheLimitCacheReadsAgainAfterAnyWriteToAppsOrUsage) {
    ASSERT_EQ(limit_of_game(), 60);
    ASSERT_EQ(seconds_of_game(), 600);
    write_unannounced(
        "UPDATE apps SET daily_limit_minutes = 45; UPDATE usage_records SET seconds = 0");
    EXPECT_EQ(limit_of_game(), 60) << "the cache answers from memory";
    EXPECT_EQ(seconds_of_game(), 600);

    write("UPDATE apps SET daily_limit_minutes = 30 WHERE id = 1");
    EXPECT_EQ(limit_of_game(), 30);
    EXPECT_EQ(seconds_of_game(), 0);

    write(
        "INSERT INTO usage_records (app_id, date, seconds) VALUES (1, '2024-05-01', 900)"
        " ON CONFLICT (app_id, date) DO UPDATE SET seconds = excluded.seconds");
    EXPECT_EQ(seconds_of_game(), 900);

    write("DELETE FROM apps");
    EXPECT_EQ(limit_of_game(), std::nullopt);
    EXPECT_EQ(seconds_of_game(), 0);
    EXPECT_EQ(blocklist_events(), 0u) << "only what changed is announced";
}

TEST_F(ChangeNoticesTest, TheScheduleCacheReadsAgainAfterAnyWriteToSchedules) {
    ASSERT_EQ(schedule_names(), std::vector<std::string>{"night"});
    write_unannounced("UPDATE schedules SET name = 'late'");
    EXPECT_EQ(schedule_names(), std::vector<std::string>{"night"});

    write(
        "INSERT INTO schedules (name, days_of_week, start_minutes, end_minutes)"
        " VALUES ('morning', 127, 360, 480)");
    EXPECT_EQ(schedule_names(), (std::vector<std::string>{"late", "morning"}));
    // Emptied whole, without WHERE.
    write("DELETE FROM schedules");
    EXPECT_EQ(schedule_names(), std::vector<std::string>{});
}

TEST_F(ChangeNoticesTest, ABlocklistWriteReachesTheServerAndTheExtension) {
    auto stream = services_.blocklist_subscribers.subscribe();
    ASSERT_EQ(served_domains(), "[]");
    write_unannounced(
        "INSERT INTO blocked_websites (domain, added_at) VALUES ('a.example', "
        "'2024-05-01T10:00:00+00:00')");
    EXPECT_EQ(served_domains(), "[]") << "the server answers from memory";
    uint64_t generation = services_.blocklist_subscribers.stored_list_generation();

    struct Step {
        std::string_view sql;
        std::string_view served;
    };
    const Step steps[] = {
        {"INSERT INTO blocked_websites (domain, added_at) VALUES ('b.example', "
         "'2024-05-01T10:00:00+00:00')",
         R"(["a.example","b.example"])"},
        // The row a REPLACE removes goes unreported; the one it adds does not.
        {"INSERT OR REPLACE INTO blocked_websites (id, domain, added_at) VALUES (1, 'c.example', "
         "'2024-05-01T11:00:00+00:00')",
         R"(["b.example","c.example"])"},
        {"DELETE FROM blocked_websites", "[]"},
    };
    size_t n = 0;
    for (const Step& step : steps) {
        write(step.sql);
        ++n;
        EXPECT_EQ(served_domains(), step.served) << step.sql;
        EXPECT_EQ(services_.blocklist_subscribers.stored_list_generation(), generation + n);
        EXPECT_EQ(blocklist_events(), n) << step.sql;
        EXPECT_EQ(stream.receiver.pending(),
                  std::min(n, domain::BlocklistSubscribers::kChannelCapacity));
    }
    services_.blocklist_subscribers.unsubscribe(stream.id);
}

TEST_F(ChangeNoticesTest, NoticesComeAfterTheLockIsFreeAndOnlyForWrites) {
    // A listener that reads under the lock: were it called while the writer
    // still held it, the second take would end the process.
    std::vector<int64_t> seen;
    auto reader = db_->notices().subscribe(db::Change::Blocklist, [this, &seen](db::Changes) {
        auto guard = db_->lock();
        seen.push_back(
            guard->query_row("SELECT COUNT(*) FROM blocked_websites", db::column<int64_t>(0))
                .value_or(-1));
    });
    uint64_t generation = services_.blocklist_subscribers.stored_list_generation();
    {
        auto guard = db_->lock();
        ASSERT_TRUE(guard
                        ->execute("INSERT INTO blocked_websites (domain, added_at) VALUES (?1, ?2)",
                                  "a.example", "2024-05-01T10:00:00+00:00")
                        .has_value());
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(blocklist_events(), 0u);
        EXPECT_EQ(services_.blocklist_subscribers.stored_list_generation(), generation);
    }
    EXPECT_EQ(seen, std::vector<int64_t>{1});
    EXPECT_EQ(blocklist_events(), 1u);
    EXPECT_EQ(services_.blocklist_subscribers.stored_list_generation(), generation + 1);

    // Reads publish nothing.
    ASSERT_EQ(limit_of_game(), 60);
    ASSERT_EQ(schedule_names(), std::vector<std::string>{"night"});
    write("SELECT * FROM blocked_websites; SELECT * FROM apps");
    EXPECT_EQ(seen, std::vector<int64_t>{1});
    EXPECT_EQ(blocklist_events(), 1u);
    EXPECT_EQ(events(), std::vector<std::string>{}) << "the page hears only the numbered news";
    EXPECT_EQ(services_.blocklist_subscribers.stored_list_generation(), generation + 1);
    write_unannounced("UPDATE apps SET daily_limit_minutes = 5; DELETE FROM schedules");
    EXPECT_EQ(limit_of_game(), 60) << "nothing marked the caches stale";
    EXPECT_EQ(schedule_names(), std::vector<std::string>{"night"});
}

}  // namespace
}  // namespace quorvel::app
