// The page's question whether screen time is being measured.
#include <gtest/gtest.h>

#include "platform/linux/x11.h"
#include "support/dispatch.h"

namespace quorvel::app {
namespace {

using platform::ForegroundStatus;
using test::DispatchTest;

TEST_F(DispatchTest, MonitorStatusNamesTheStatusAndWhatTheUserIsTold) {
    struct Case {
        ForegroundStatus status;
        const char* answer;
    };
    const Case cases[] = {
        {ForegroundStatus::Measuring, R"({"status":"measuring","message":null})"},
        {ForegroundStatus::NoDisplay,
         R"({"status":"no_display","message":"Screen time is paused: no X display was found, so the window in front cannot be read."})"},
        {ForegroundStatus::WaylandWindow,
         R"({"status":"wayland_window","message":"Screen time is paused while a Wayland window is in front: only X11 and XWayland windows can be read."})"},
    };
    for (const auto& c : cases) {
        platform_.foreground->current_status = c.status;
        EXPECT_EQ(dump_json(ok("get_monitor_status").value), c.answer);
    }
}

TEST_F(DispatchTest, MonitorStatusFollowsTheRealReader) {
    // Nothing to read the window in front with: nothing is measured.
    auto fake = std::move(platform_.facilities.foreground);
    EXPECT_EQ(ok("get_monitor_status").value["status"], "no_display");

    platform_.facilities.foreground = platform::make_x11_foreground_reader(
        [](const char*) -> std::optional<std::string> { return std::nullopt; });
    EXPECT_EQ(ok("get_monitor_status").value["status"], "measuring") << "before the first sample";
    EXPECT_FALSE(platform_.facilities.foreground->sample());
    EXPECT_EQ(ok("get_monitor_status").value["status"], "no_display");
}

}  // namespace
}  // namespace quorvel::app
