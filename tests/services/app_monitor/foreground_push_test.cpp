// A switch of program reaches the monitor when the foreground source tells of
// it, not at the next poll: the fixture's poll period is an hour, so every
// poll after the first here comes from a source's word.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/session_foreground.h"
#include "services/app_monitor/monitor_fixture.h"

namespace quorvel::services {
namespace {

// An X11 source whose window in front the test moves; it tells of each move
// from a thread of its own, as the real sources do.
class PushingSource final : public platform::ForegroundSource {
  public:
    std::string_view name() const override { return "x11"; }
    platform::SourceProblem start(std::function<void()> changed) override {
        std::lock_guard lock(mu_);
        changed_ = std::move(changed);
        return platform::SourceProblem::None;
    }
    void stop() override {}
    platform::SourceState state() const override { return {platform::SourceProblem::None, {}}; }
    std::optional<platform::ForegroundSample> current() override {
        std::lock_guard lock(mu_);
        return front_;
    }
    std::optional<uint32_t> close_windows_of(uint32_t) override { return std::nullopt; }

    void show(const std::string& path) {
        std::function<void()> changed;
        {
            std::lock_guard lock(mu_);
            front_ = platform::ForegroundSample{path, "window", "stem", 42};
            changed = changed_;
        }
        std::thread([&changed] { changed(); }).join();
    }

  private:
    std::mutex mu_;
    std::function<void()> changed_;
    std::optional<platform::ForegroundSample> front_ =
        platform::ForegroundSample{"/usr/bin/foot", "window", "foot", 42};
};

class ForegroundPushTest : public test::MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        // The fake stays alive (the fixture points at it); the monitor reads
        // through the program's own session reader.
        fake_ = std::move(platform_.facilities.foreground);
        platform::SessionForegroundOptions options;
        options.sources = {{"x11", [this](const platform::EnvLookup&) {
                                auto source = std::make_unique<PushingSource>();
                                source_ = source.get();
                                return source;
                            }}};
        options.env = [](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "DISPLAY") return ":0";
            return std::nullopt;
        };
        platform_.facilities.foreground =
            std::make_unique<platform::SessionForeground>(std::move(options));
    }

    std::optional<std::string> last_in_front() const {
        auto told = events_.payloads(kForegroundChangedEvent);
        if (told.empty() || told.back().is_null()) return std::nullopt;
        return told.back().get<std::string>();
    }

    std::unique_ptr<platform::ForegroundReader> fake_;
    PushingSource* source_ = nullptr;
};

TEST_F(ForegroundPushTest, ASwitchIsCreditedWhenTheSourceTellsOfIt) {
    make_monitor();
    ASSERT_TRUE(monitor_->start().has_value());
    // A poll is counted once it has told the page.
    ASSERT_TRUE(test::wait_for(
        [&] { return last_in_front() == "/usr/bin/foot" && monitor_->polls() == 1; }));
    ASSERT_NE(source_, nullptr);

    mono_ms_ += 3000;
    source_->show("/usr/bin/firefox");
    ASSERT_TRUE(test::wait_for([&] {
        return last_in_front() == "/usr/bin/firefox" && monitor_->polls() == 2;
    })) << "the switch waited for the next poll";
    EXPECT_EQ(fg_seconds("/usr/bin/foot", test::kToday), 3) << "credited at the switch";

    // A stopped monitor hears nothing more.
    monitor_->stop();
    source_->show("/usr/bin/gimp");
    EXPECT_EQ(monitor_->polls(), 2u);
    EXPECT_EQ(last_in_front(), "/usr/bin/firefox");
}

}  // namespace
}  // namespace quorvel::services
