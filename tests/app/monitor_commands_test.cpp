// The page's question whether screen time is being measured.
#include <gtest/gtest.h>

#include "platform/linux/session_foreground.h"
#include "support/dispatch.h"

namespace quorvel::app {
namespace {

using platform::ForegroundStatus;
using test::DispatchTest;

// The status follows the reader's source and message. A source with no message is "measuring", no
// source is "paused", and a source with a message is "partial". The message is passed through word
// for word.
TEST_F(DispatchTest, MonitorStatusNamesTheStatusTheSourceAndWhatTheUserIsTold) {
    const std::string wayland =
        "This Wayland desktop offers no way to see the window in front: only X11 programs are "
        "counted.";
    const std::string gnome =
        "The Quorvel GNOME Shell extension is enabled; GNOME Shell loads it when you next log in. "
        "Log out and in once. Until then only X11 programs are counted.";
    struct Case {
        ForegroundStatus status;
        std::string answer;
    };
    const Case cases[] = {
        {{"sway", std::nullopt},
         R"({"status":"measuring","source":"sway","message":null,"presence_source":null,"away":"present"})"},
        {{"", std::string(platform::kNoDisplayMessage)},
         R"({"status":"paused","source":null,"message":"Screen time is paused: no display was found, so the window in front cannot be read.","presence_source":null,"away":"present"})"},
        {{"x11", wayland},
         R"({"status":"partial","source":"x11","message":")" + wayland +
             R"(","presence_source":null,"away":"present"})"},
        {{"", gnome},
         R"({"status":"paused","source":null,"message":")" + gnome +
             R"(","presence_source":null,"away":"present"})"},
    };
    for (const auto& c : cases) {
        // The fake reader's status is replaced for each case before asking; presence stays at its
        // defaults, so every answer reports "present" with no presence source.
        platform_.foreground->current_status = c.status;
        EXPECT_EQ(dump_json(ok("get_monitor_status").value), c.answer);
    }
}

TEST_F(DispatchTest, MonitorStatusNamesWhatTellsPresenceAndWhetherTheUserIsAway) {
    platform_.presence->sources = "kde_idle+logind";
    platform_.presence->current = platform::Absence::Locked;
    auto answer = ok("get_monitor_status").value;
    EXPECT_EQ(answer["presence_source"], "kde_idle+logind");
    EXPECT_EQ(answer["away"], "locked");
    // Counting away time too: the user never counts as away.
    platform_.presence->count_only_present = false;
    EXPECT_EQ(ok("get_monitor_status").value["away"], "present");
}

TEST_F(DispatchTest, MonitorStatusFollowsTheRealReader) {
    // Nothing to read the window in front with: nothing is measured.
    auto fake = std::move(platform_.facilities.foreground);
    EXPECT_EQ(ok("get_monitor_status").value["status"], "paused");

    // A session with no display at all, through the program's own reader.
    platform::SessionForegroundOptions options;
    // A single "x11" source whose probe finds nothing, and an environment lookup that finds no
    // variable, stand for a session with no display.
    options.sources = {{"x11", [](const platform::EnvLookup&) { return nullptr; }}};
    options.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    platform_.facilities.foreground =
        std::make_unique<platform::SessionForeground>(std::move(options));
    // A real reader that has not sampled yet reports "measuring"; only a failed sample changes it.
    EXPECT_EQ(ok("get_monitor_status").value["status"], "measuring") << "before the first sample";
    // The failed sample sets the no-display message and clears the source, which the next three
    // answers read back.
    EXPECT_FALSE(platform_.facilities.foreground->sample());
    EXPECT_EQ(ok("get_monitor_status").value["status"], "paused");
    EXPECT_EQ(ok("get_monitor_status").value["message"], std::string(platform::kNoDisplayMessage));
    EXPECT_EQ(ok("get_monitor_status").value["source"], nullptr);
}

}  // namespace
}  // namespace quorvel::app
