// The page hears of stored changes as one event per burst, over a real file:
// writes made the way any command makes them, forwarded through the timers.
#include "app/change_forwarder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/data_changed.h"
#include "app/services.h"
#include "support/db_fixture.h"
#include "support/manual_timers.h"
#include "support/wait.h"

namespace quorvel::app {
namespace {

using std::chrono::milliseconds;

// The coalescing window. The first notice of a burst arms one timer this far ahead.
constexpr milliseconds kWindow{150};

// Wires a ChangeForwarder to the database's change notices, so every write notice is passed to
// add. The sink records each event as text under mu_ because it runs from the timers.
class ChangeForwarderTest : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        forwarder_ = std::make_unique<ChangeForwarder>(
            timers_,
            [this](std::string_view event, const Json& payload) {
                std::lock_guard lock(mu_);
                sent_.push_back(std::string(event) + " " + dump_json(payload));
                return true;
            },
            kWindow);
        // Subscribes to every change kind. The lambda calls through forwarder_, so a test that
        // replaces forwarder_ redirects the notices too.
        subscription_ = db_->notices().subscribe(
            db::Changes::all(), [this](db::Changes changes) { forwarder_->add(changes); });
    }
    // Drops the subscription first, so no notice reaches the forwarder while the fixture is torn
    // down.
    void TearDown() override { subscription_.reset(); }

    // Returns a copy taken under the lock, so callers never read sent_ while the sink appends to
    // it.
    std::vector<std::string> sent() {
        std::lock_guard lock(mu_);
        return sent_;
    }

    test::ManualTimers timers_;
    std::mutex mu_;
    std::vector<std::string> sent_;
    std::unique_ptr<ChangeForwarder> forwarder_;
    db::ChangeSubscription subscription_;
};

TEST_F(ChangeForwarderTest, WritesWithinOneWindowGoOutAsOneEventWithTheirUnion) {
    exec("INSERT INTO apps (bundle_id, display_name) VALUES ('/usr/bin/game', 'Game')");
    // The second write comes 100 ms in. The window still ends 150 ms after the first write, so 49
    // ms more sends nothing and 1 ms more sends.
    timers_.advance(milliseconds(100));
    exec(
        "INSERT INTO blocked_websites (domain, added_at) VALUES ('a.example', "
        "'2024-05-01T10:00:00+00:00')");
    exec("INSERT INTO usage_records (app_id, date, seconds) VALUES (1, '2024-05-01', 60)");
    EXPECT_EQ(timers_.waiting(), 1u) << "one timer for the whole burst";
    timers_.advance(milliseconds(49));
    EXPECT_TRUE(sent().empty()) << "the window counts from the first write";
    timers_.advance(milliseconds(1));
    // One event, with sequence 1, lists the kinds of all three writes, each kind once.
    EXPECT_EQ(
        sent(),
        std::vector<std::string>{
            R"(quorvel://data-changed {"seq":1,"kinds":["apps","limits","usage","blocklist"]})"});

    // The next write starts a window of its own.
    exec(
        "INSERT INTO schedules (name, days_of_week, start_minutes, end_minutes) VALUES ('night', "
        "127, 0, 60)");
    timers_.advance(kWindow);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1], R"(quorvel://data-changed {"seq":2,"kinds":["schedules"]})");
    // Reads are not news.
    exec("SELECT * FROM apps");
    timers_.advance(kWindow);
    EXPECT_EQ(sent().size(), 2u);
}

// A send the page did not get keeps its number, so the next one shows the gap.
TEST_F(ChangeForwarderTest, AFailedSendStillUsesItsNumber) {
    bool deliver = false;
    // Replaces the fixture's forwarder with one whose sink fails until deliver is set.
    forwarder_ = std::make_unique<ChangeForwarder>(
        timers_,
        [&](std::string_view event, const Json& payload) {
            if (!deliver) return false;
            std::lock_guard lock(mu_);
            sent_.push_back(std::string(event) + " " + dump_json(payload));
            return true;
        },
        kWindow);
    exec("INSERT INTO apps (bundle_id, display_name) VALUES ('/usr/bin/game', 'Game')");
    // The failed send records nothing but still uses sequence 1, so the next delivered event
    // carries 2.
    timers_.advance(kWindow);
    EXPECT_TRUE(sent().empty());
    deliver = true;
    exec(
        "INSERT INTO schedules (name, days_of_week, start_minutes, end_minutes) VALUES ('night', "
        "127, 0, 60)");
    timers_.advance(kWindow);
    EXPECT_EQ(sent(), std::vector<std::string>{
                          R"(quorvel://data-changed {"seq":2,"kinds":["schedules"]})"});
}

TEST_F(ChangeForwarderTest, NothingIsSentOnceStoppedOrGone) {
    exec("INSERT INTO apps (bundle_id, display_name) VALUES ('/usr/bin/game', 'Game')");
    exec("INSERT INTO usage_records (app_id, date, seconds) VALUES (1, '2024-05-01', 60)");
    ASSERT_EQ(timers_.waiting(), 1u);
    // stop removes the waiting timer, and add ignores any notice that arrives after it.
    forwarder_->stop();
    EXPECT_EQ(timers_.waiting(), 0u) << "the pending send is cancelled";
    exec("UPDATE apps SET display_name = 'Game 2'");
    EXPECT_EQ(timers_.waiting(), 0u) << "later notices are dropped";
    timers_.advance(std::chrono::seconds(1));
    EXPECT_TRUE(sent().empty());

    // Destroyed with a send pending: the task goes with it.
    forwarder_ = std::make_unique<ChangeForwarder>(
        timers_, [this](std::string_view, const Json&) { return !sent_.empty(); }, kWindow);
    // This sink returns false and records nothing. The test only checks that the pending timer
    // disappears.
    exec(
        "INSERT INTO schedules (name, days_of_week, start_minutes, end_minutes) VALUES ('night', "
        "127, 0, 60)");
    ASSERT_EQ(timers_.waiting(), 1u);
    // The subscription is reset first so no notice reaches a forwarder being destroyed. Destroying
    // the forwarder then removes its waiting timer.
    subscription_.reset();
    forwarder_.reset();
    EXPECT_EQ(timers_.waiting(), 0u);
    timers_.advance(std::chrono::seconds(1));
    EXPECT_TRUE(sent().empty());
}

// A stop that comes while a send is under way returns only once it is over,
// so what the sink reaches may be torn down right after.
TEST_F(ChangeForwarderTest, AStopWaitsOutASendUnderWay) {
    std::mutex gate_mu;
    std::condition_variable gate;
    bool in_send = false;
    bool release = false;
    std::atomic<bool> send_over{false};
    // The sink announces that it has started, then blocks until release is set. It marks send_over
    // just before returning.
    forwarder_ = std::make_unique<ChangeForwarder>(
        timers_,
        [&](std::string_view, const Json&) {
            std::unique_lock lock(gate_mu);
            in_send = true;
            gate.notify_all();
            gate.wait(lock, [&] { return release; });
            send_over = true;
            return true;
        },
        kWindow);
    exec(
        "INSERT INTO schedules (name, days_of_week, start_minutes, end_minutes) VALUES ('night', "
        "127, 0, 60)");
    // The window expires on a separate thread, which enters the blocked sink.
    std::thread timer_thread([this] { timers_.advance(kWindow); });
    {
        std::unique_lock lock(gate_mu);
        // Waits up to 10 seconds for the send to begin, so the stop below really overlaps it.
        ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(10), [&] { return in_send; }));
    }
    std::atomic<bool> over_when_stopped{false};
    // Calls stop while the sink is blocked, then records whether the send had finished by the time
    // stop returned.
    std::thread stopper([&] {
        forwarder_->stop();
        over_when_stopped = send_over.load();
    });
    // Give the stop a chance to be waiting; it must hold whether or not it was.
    std::this_thread::sleep_for(milliseconds(20));
    {
        std::lock_guard lock(gate_mu);
        release = true;
    }
    gate.notify_all();
    stopper.join();
    timer_thread.join();
    // stop must not return until the send already in progress has finished.
    EXPECT_TRUE(over_when_stopped);
}

// As the program wires it: every write and every temporary unblock starting
// or ending reaches the sink, on the one timer thread, until the services stop.
TEST(ServicesPageChangesTest, WritesAndUnblocksReachThePageUntilTheServicesStop) {
    // Uses a real database file and the program's own Services wiring instead of the fixture.
    test::TempDir dir;
    auto db = db::open_database(dir.file("quorvel.sqlite"));
    ASSERT_TRUE(db.has_value()) << db.error().display();
    std::mutex mu;
    std::vector<std::string> sent;
    auto sent_now = [&] {
        std::lock_guard lock(mu);
        return sent;
    };
    Services services;
    services.follow_changes(*db, [&](std::string_view event, const Json& payload) {
        std::lock_guard lock(mu);
        sent.push_back(std::string(event) + " " + dump_json(payload));
        return true;
    });
    // The timer thread must be running before anything is sent, which is why the checks below
    // poll.
    ASSERT_TRUE(services.timers.start().has_value());

    // The unblock's event is expected to be second, after the schedules insert takes sequence 1.
    const std::string blocklist = R"(quorvel://data-changed {"seq":2,"kinds":["blocklist"]})";
    {
        auto guard = (*db)->lock();
        ASSERT_TRUE(guard
                        ->execute_batch("INSERT INTO schedules (name, days_of_week, start_minutes, "
                                        "end_minutes) VALUES ('night', 127, 0, 60)")
                        .has_value());
    }
    ASSERT_TRUE(test::wait_for([&] { return !sent_now().empty(); }));
    EXPECT_EQ(sent_now(), std::vector<std::string>{
                              R"(quorvel://data-changed {"seq":1,"kinds":["schedules"]})"});

    // This call writes to no table, yet the page hears of it as a blocklist change.
    services.temporary_unblocks.add_temporary_unblock("a.example", 4102444800);
    ASSERT_TRUE(test::wait_for([&] { return sent_now().size() == 2; }));
    EXPECT_EQ(sent_now()[1], blocklist) << "the page hears of it through the numbered news alone";

    // After stop_all, a write must not arm a new send.
    services.stop_all();
    {
        auto guard = (*db)->lock();
        ASSERT_TRUE(
            guard
                ->execute_batch(
                    "INSERT INTO apps (bundle_id, display_name) VALUES ('/usr/bin/game', 'Game')")
                .has_value());
    }
    EXPECT_EQ(services.timers.waiting(), 0u) << "nothing waits to be sent after the stop";
}

}  // namespace
}  // namespace quorvel::app
