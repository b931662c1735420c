/*
 * Tests for Services, which starts services, remembers the ones that came up and stops them again,
 * along with its pending_hard_kills table, its timers and the link socket tied to the block-page
 * server. Each test builds a Services object, drives it through start, schedule or insert calls,
 * and then checks a shared log, a flag, the socket's answer or the captured log lines. stop_all is
 * the common end step: it must stop only what started, in reverse order and only once, end pending
 * timer tasks, and take the link socket down.
 */
#include "app/services.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../domain/browser_extension/link_client.h"
#include "platform/extension_link.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

using ::testing::ElementsAre;

// A service that writes each start and stop into a vector owned by the test, so that order and
// repeats can be checked.
class NamedService : public services::Service {
  public:
    // log_ is a reference, so the vector must outlive the service; in the tests it is declared
    // before the services.
    NamedService(std::string name, std::vector<std::string>& log) : name_(name), log_(log) {}
    std::string_view name() const override { return name_; }
    Result<void> start() override {
        // A refused start returns before logging, so the expected log has no "start server" line.
        if (refuse) return AppError::internal("cannot start " + name_);
        log_.push_back("start " + name_);
        return {};
    }
    void stop() override { log_.push_back("stop " + name_); }
    bool refuse = false;

  private:
    std::string name_;
    std::vector<std::string>& log_;
};

// Trace: monitor and reader start, reader's second start calls start() again, and server refuses.
// stop_all then stops reader, then monitor, each once, and never stops server because it never
// started.
TEST(ServicesTest, StopsWhatStartedInReverseOnceAndSkipsWhatFailed) {
    std::vector<std::string> log;
    NamedService monitor("monitor", log), reader("reader", log), server("server", log);
    server.refuse = true;
    {
        Services services;
        ASSERT_TRUE(services.start(monitor).has_value());
        ASSERT_TRUE(services.start(reader).has_value());
        // The second start still runs start(), which is why "start reader" appears twice, but
        // reader is stopped only once.
        ASSERT_TRUE(services.start(reader).has_value());  // remembered once
        auto refused = services.start(server);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), "cannot start server");
        services.stop_all();
        // A second stop_all adds no lines, and neither does the destructor at the end of the
        // block.
        services.stop_all();
    }  // the destructor finds nothing left to stop
    EXPECT_THAT(log, ElementsAre("start monitor", "start reader", "start reader", "stop reader",
                                 "stop monitor"));
}

// insert returns a flag shared with whoever waits on key 7. cancel raises that flag and drops the
// entry, and it returns true only when an entry for the key existed.
TEST(ServicesTest, PendingHardKillsCancelRaisesTheFlagOnce) {
    Services services;
    auto flag = services.pending_hard_kills.insert(7);
    EXPECT_TRUE(services.pending_hard_kills.contains(7));
    EXPECT_FALSE(services.pending_hard_kills.cancel(8));
    EXPECT_TRUE(services.pending_hard_kills.cancel(7));
    EXPECT_TRUE(flag->load());
    // The entry left with the first cancel, so a repeat cancel finds nothing.
    EXPECT_FALSE(services.pending_hard_kills.cancel(7));

    // A countdown that ends removes only its own entry, not a newer one.
    auto old_flag = services.pending_hard_kills.insert(9);
    auto new_flag = services.pending_hard_kills.insert(9);
    // remove takes the flag it was given, so a countdown for key 9 that a newer insert replaced
    // cannot erase the newer entry. Only the matching flag removes it.
    services.pending_hard_kills.remove(9, old_flag);
    EXPECT_TRUE(services.pending_hard_kills.contains(9));
    services.pending_hard_kills.remove(9, new_flag);
    EXPECT_FALSE(services.pending_hard_kills.contains(9));
}

// After std::move, the lambda is the only owner of held. watch expiring therefore shows that
// stop_all destroyed the scheduled task without running it.
TEST(ServicesTest, StoppingEndsTheTimersSoNoTaskOutlivesTheProgram) {
    // A timed unblock's task waits an hour; the end of the program must not
    // wait for it, nor leave it to run on freed state.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        Services services;
        ASSERT_TRUE(services.timers.start().has_value());
        // A nonzero id means the task was accepted. Once the timers have stopped, schedule returns
        // 0.
        EXPECT_NE(services.timers.schedule(std::chrono::hours(1),
                                           [held = std::move(held), &ran] { ran = true; }),
                  0u);
        services.stop_all();
        EXPECT_TRUE(watch.expired()) << "the task and what it holds are gone";
        // Even a zero delay is refused after stop_all, so ran stays false through the end of the
        // scope.
        EXPECT_EQ(services.timers.schedule(std::chrono::milliseconds(0), [&ran] { ran = true; }),
                  0u);
    }
    EXPECT_FALSE(ran);
}

// A block-page server that serves on 8732 once started, or cannot start.
class StandInServer : public services::ListeningService {
  public:
    // Whether start fails is fixed at construction. A successful start reports port 8732, and stop
    // resets it to 0.
    explicit StandInServer(bool refuse) : refuse_(refuse) {}
    std::string_view name() const override { return "block page"; }
    Result<void> start() override {
        if (refuse_) return AppError::io("both ports are taken");
        port_ = 8732;
        return {};
    }
    void stop() override { port_ = 0; }
    uint16_t port() const override { return port_; }

  private:
    bool refuse_;
    // port_ is atomic so that port() can be read from another thread while start or stop runs.
    std::atomic<uint16_t> port_{0};
};

// Both outcomes are checked: the socket gives an answer only once the server's start has been
// tried, and it goes away with stop_all.
TEST(ServicesTest, TheLinkSocketStartsWithTheBlockPageServerWhetherItServesOrNot) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the server could not start" : "the server serves");
        test::TempDir runtime;
        const auto socket = runtime.path() / platform::extension_link::kSocketName;
        Services services;
        services.block_page_server = std::make_unique<StandInServer>(refuse);
        // The socket is set up before the server starts, and until then a read gets no answer.
        make_link_socket(services, runtime.path());
        EXPECT_FALSE(test::read_link_answer(socket).has_value());  // not before the server

        auto started = services.start(*services.block_page_server);
        EXPECT_EQ(started.has_value(), !refuse);
        // If the server serves, the answer is a JSON line with the port and the link's key. If it
        // was refused, the answer is a JSON error line.
        EXPECT_EQ(test::read_link_answer(socket),
                  refuse ? "{\"error\":\"the block page is not served\"}\n"
                         : R"({"port":8732,"key":")" + services.extension_link->key() + "\"}\n");
        // Stopped with the rest: the native host then hears that Quorvel is not running.
        services.stop_all();
        EXPECT_FALSE(test::read_link_answer(socket).has_value());
        // symlink_status checks the socket path itself, so the test fails if anything is left at
        // that path after stop_all.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
    }
}

// A runtime folder that is not mode 0700 makes make_link_socket give up with a warning, while the
// block-page server still starts and serves.
TEST(ServicesTest, TheProgramGoesOnWhenTheLinkSocketCannotStart) {
    test::TempDir runtime;
    ::chmod(runtime.path().c_str(), 0755);  // others may enter: no key is handed out there
    test::LogCapture logs;
    Services services;
    services.block_page_server = std::make_unique<StandInServer>(false);
    make_link_socket(services, runtime.path());
    EXPECT_TRUE(services.start(*services.block_page_server).has_value());
    EXPECT_EQ(services.block_page_server->port(), 8732);
    EXPECT_TRUE(logs.contains(
        "warning [extension_link] the browser extension cannot link up with this program: the "
        "folder " +
        runtime.path().string() + " has mode 0755, not 0700"));
    // No socket file is created in a folder with the wrong mode.
    EXPECT_FALSE(std::filesystem::exists(runtime.path() / platform::extension_link::kSocketName));
    services.stop_all();
}

}  // namespace
}  // namespace quorvel::app
