/*
 * These tests cover Bridge, which takes a command name and JSON arguments and answers through a
 * reply callback. Commands named "plugin:…" are checked against Permissions and served through a
 * PluginHost; other commands go to the dispatcher. FakePluginHost records every request the bridge
 * passes to the desktop, and its two flags switch between success and failure. BridgeTest::send
 * wraps invoke and requires exactly one reply per command. The last test covers the wire helpers
 * that wrap replies and events for the page.
 */
#include "shell/bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/dispatch.h"
#include "support/log_capture.h"

namespace quorvel::shell {
namespace {

using ::testing::ElementsAre;

class FakePluginHost final : public PluginHost {
  public:
    bool notification_permission_granted() override { return granted; }
    Result<void> show_notification(const std::string& title, const std::string& body) override {
        // With notice_service off, every notice fails, and this text becomes the reply's value.
        if (!notice_service) return AppError::internal("notifications are not available");
        shown.emplace_back(title, body);
        return {};
    }
    void open_file_dialog(const Json& options, std::function<void(Json)> done) override {
        dialog_options.push_back(options);
        // Answers at once with a fixed path, so the reply reaches send before invoke returns.
        done(Json("/home/me/app.exe"));
    }
    Result<void> open_url(std::string_view url) override {
        opened.emplace_back(url);
        return {};
    }
    bool granted = true;
    bool notice_service = true;
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<Json> dialog_options;
    std::vector<std::string> opened;
};

class BridgeTest : public test::DispatchTest {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        // Bridge keeps references to the dispatcher, host and permissions. They are declared
        // before bridge_, so they are destroyed after it.
        bridge_ = std::make_unique<Bridge>(*dispatcher_, host_, permissions_, "Quorvel", "0.3.2");
    }
    test::Answer send(std::string_view command, const std::string& args = "{}") {
        test::Answer a;
        Json parsed = Json::parse(args);
        int replies = 0;
        // The callback captures locals by reference. This works only because every handler here
        // replies before invoke returns, and the count below checks that.
        bridge_->invoke(command, &parsed, [&](app::CommandReply r) {
            ++replies;
            a.handled = true;
            a.ok = r.ok;
            // The reply body is JSON text. On failure it holds the error message as a JSON string,
            // which text() shows.
            a.value = Json::parse(r.body);
        });
        EXPECT_EQ(replies, 1) << command;
        return a;
    }

    FakePluginHost host_;
    Permissions permissions_ = Permissions::main_window_grants();
    std::unique_ptr<Bridge> bridge_;
};

TEST_F(BridgeTest, ProgramCommandsBypassThePermissionCheck) {
    // A name without the "plugin:" prefix goes to the dispatcher with no permission lookup. An
    // unknown name answers "command … not found".
    auto a = send("set_setting", R"({"key": "theme", "value": "light"})");
    EXPECT_TRUE(a.ok) << a.text();
    EXPECT_EQ(send("get_setting", R"({"key": "theme"})").value, "light");
    auto missing = send("get_settings");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text(), "command get_settings not found");
}

TEST_F(BridgeTest, UngrantedPluginCommandsAreRefused) {
    // The size of the main-window grant set. Adding or removing a grant changes this number.
    EXPECT_EQ(permissions_.granted_count(), 113u);
    for (const char* refused :
         {"plugin:window|set_title", "plugin:window|set_size", "plugin:window|hide",
          "plugin:window|close", "plugin:webview|set_webview_background_color",
          "plugin:window|create", "plugin:autostart|enable", "plugin:updater|check",
          "plugin:event|listen2", "plugin:Event|listen"}) {
        // The list includes near misses, "listen2" and a capitalised "Event", so a permission
        // matches only the exact, case-sensitive name.
        auto a = send(refused, R"({"value": "x"})");
        EXPECT_FALSE(a.ok) << refused;
        // The expected text comes from not_allowed_text itself, so only the wording's source is
        // tested, not a copy.
        EXPECT_EQ(a.text(), Bridge::not_allowed_text(refused));
    }
    // A granted read-only query passes the check.
    EXPECT_EQ(send("plugin:app|version").value, "0.3.2");
}

TEST_F(BridgeTest, OpenerOpensOnlyItsScope) {
    // Accepted: lowercase http, https, mailto and tel.
    for (const char* url : {"https://example.org", "http://example.org/x", "mailto:me@example.org",
                            "tel:+3312345678"}) {
        auto a = send("plugin:opener|open_url", Json{{"url", url}}.dump());
        EXPECT_TRUE(a.ok) << url << " " << a.text();
    }
    // Rejected: other schemes, an uppercase scheme, text that starts like an option, and the empty
    // string.
    for (const char* url : {"ftp://example.org/file", "file:///etc/passwd", "HTTPS://example.org",
                            "javascript:alert(1)", "-n https://example.org", ""}) {
        auto a = send("plugin:opener|open_url", Json{{"url", url}}.dump());
        EXPECT_FALSE(a.ok) << url;
    }
    // Only the accepted URLs reached the host, in the order they were sent.
    EXPECT_THAT(host_.opened, ElementsAre("https://example.org", "http://example.org/x",
                                          "mailto:me@example.org", "tel:+3312345678"));
}

TEST_F(BridgeTest, EventSubscriptionsFollowListenAndUnlisten) {
    // Each listen returns a new numeric id, even for the same event name.
    auto first = send("plugin:event|listen", R"({"event": "quorvel://usage-tick"})");
    auto second = send("plugin:event|listen", R"({"event": "quorvel://usage-tick"})");
    auto other = send("plugin:event|listen", R"({"event": "quorvel://start-focus-from-tray"})");
    ASSERT_TRUE(first.ok && second.ok && other.ok);
    auto& subs = bridge_->subscriptions();
    // listeners_of lists ids in the order they were registered.
    EXPECT_THAT(subs.listeners_of("quorvel://usage-tick"),
                ElementsAre(first.value.get<int64_t>(), second.value.get<int64_t>()));
    // unlisten needs both the event name and the id, and removes only that one id.
    EXPECT_TRUE(send("plugin:event|unlisten",
                     Json{{"event", "quorvel://usage-tick"}, {"eventId", first.value}}.dump())
                    .ok);
    EXPECT_THAT(subs.listeners_of("quorvel://usage-tick"),
                ElementsAre(second.value.get<int64_t>()));
    // A name with a space or semicolon is refused, and so is a request with no event.
    EXPECT_FALSE(send("plugin:event|listen", R"({"event": "bad name;"})").ok);
    EXPECT_FALSE(send("plugin:event|listen", R"({})").ok);
    // clear drops every subscription, not only the usage-tick ones.
    subs.clear();
    EXPECT_TRUE(subs.listeners_of("quorvel://start-focus-from-tray").empty());
}

TEST_F(BridgeTest, NoticesTheDesktopCannotShowAnswerTheirErrorAndAreLoggedOnce) {
    host_.notice_service = false;
    test::LogCapture logs;
    for (const char* title : {"Time for a break", "Closing Slack", "Closed Slack"}) {
        // Each title is sent as options.title, with no body.
        auto a = send("plugin:notification|notify", Json{{"options", {{"title", title}}}}.dump());
        EXPECT_FALSE(a.ok) << title;
        EXPECT_EQ(a.value, "notifications are not available") << title;
    }
    int warnings = 0;
    for (const auto& line : logs.lines()) {
        if (line.find("[notification] the desktop could not show a notice") != std::string::npos) {
            ++warnings;
        }
    }
    // Three failed notices produce one warning, so repeated failures do not flood the log.
    EXPECT_EQ(warnings, 1);
}

TEST_F(BridgeTest, NotificationsAndDialogReachTheHost) {
    // The grant is read from the host on every call, so the flip below shows up at once.
    EXPECT_EQ(send("plugin:notification|is_permission_granted").value, true);
    host_.granted = false;
    EXPECT_EQ(send("plugin:notification|is_permission_granted").value, false);
    EXPECT_TRUE(send("plugin:notification|notify",
                     R"({"options": {"title": "Time for a break", "body": "You've used 5m"}})")
                    .ok);
    // Title and body reach the host unchanged, as one pair.
    EXPECT_THAT(host_.shown, ElementsAre(std::pair<std::string, std::string>{"Time for a break",
                                                                             "You've used 5m"}));
    auto chosen = send("plugin:dialog|open", R"({"options": {"multiple": false}})");
    EXPECT_EQ(chosen.value, "/home/me/app.exe");
    // The dialog options reach the host as sent.
    EXPECT_EQ(host_.dialog_options.at(0)["multiple"], false);
}

TEST(BridgeWire, EnvelopeAndEventScript) {
    // The body text is spliced in as the value without re-encoding, so it must already be valid
    // JSON.
    EXPECT_EQ(reply_envelope({true, "[1,2]"}), R"({"ok":true,"value":[1,2]})");
    EXPECT_EQ(reply_envelope({false, "\"internal: x\""}), R"({"ok":false,"value":"internal: x"})");
    // The script does nothing if the page's internal object is missing. Otherwise it passes the
    // event name, the payload and the ids of the listeners that should receive it.
    EXPECT_EQ(event_delivery_script("quorvel://usage-tick", Json{{"a", 1}}, {3, 4}),
              "window.__QUORVEL_INTERNAL__ && window.__QUORVEL_INTERNAL__.deliver("
              R"({"event":"quorvel://usage-tick","payload":{"a":1},"ids":[3,4]});)");
}

}  // namespace
}  // namespace quorvel::shell
