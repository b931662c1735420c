/*
 * Tests the tray that build_tray makes on a fake shell over a test database: the menu's ids and
 * texts, the drawn icon, the step each build failure names, what each menu id and icon event makes
 * the shell do, and when a visit row is written. Each test builds the tray first, then drives the
 * callbacks the fake shell kept and reads the shell's recorded calls. Calls are cleared between
 * steps, so each expectation sees only the calls of its own step.
 */
#include "app/tray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_context.h"
#include "support/db_fixture.h"
#include "support/fake_shell.h"

namespace quorvel::app {
namespace {

using ::testing::ElementsAre;
using Event = shell::TrayIconEvent;

// Each test gets a fresh AppState over the fixture's database and a generated context; app() joins
// them with the fake shell into the handle build_tray takes.
class TrayTest : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        state_ = std::make_unique<AppState>(db_);
        context_ = *app::generate_context({});
    }
    AppHandle app() { return AppHandle{*state_, shell_, context_}; }
    // Counts app_visits rows: the "focus" menu item adds one, an icon click adds none.
    int64_t visits() { return scalar("SELECT COUNT(*) FROM app_visits"); }

    test::FakeShell shell_;
    std::unique_ptr<AppState> state_;
    shell::AppContext context_;
};

// The separator comes out as an item whose id and text are both empty, between "pause" and "quit".
TEST_F(TrayTest, BuildsTheMenuAndIcon) {
    ASSERT_TRUE(build_tray(app()).has_value());
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& i : shell_.menu) items.emplace_back(i.id, i.text);
    EXPECT_THAT(items, ElementsAre(std::pair<std::string, std::string>{"show", "Show Quorvel"},
                                   std::pair<std::string, std::string>{"focus", "Start focus"},
                                   std::pair<std::string, std::string>{"pause", "Pause focus"},
                                   std::pair<std::string, std::string>{"", ""},
                                   std::pair<std::string, std::string>{"quit", "Quit"}));
    ASSERT_TRUE(shell_.tray.has_value());
    EXPECT_EQ(shell_.tray->id, "quorvel-main");
    EXPECT_EQ(shell_.tray->tooltip, "Quorvel");
    // With menu_on_left_click off, a left click reaches on_icon_event, which the toggle test below
    // drives, instead of opening the menu.
    EXPECT_FALSE(shell_.tray->menu_on_left_click);
    // The application's own drawing: amber in the middle, clear at the corner.
    const shell::Icon& icon = shell_.tray->icon;
    ASSERT_EQ(icon.width, 64u);
    ASSERT_EQ(icon.height, 64u);
    ASSERT_EQ(icon.rgba.size(), 64u * 64u * 4u);
    // Reads the RGBA bytes of one pixel, row by row with four bytes each; pixel (32, 32) starts at
    // byte (32 * 64 + 32) * 4 = 8320.
    auto pixel = [&](size_t x, size_t y) {
        const uint8_t* p = &icon.rgba[(y * 64 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(32, 32), (std::vector<int>{0xF5, 0xA5, 0x24, 255}));
    EXPECT_EQ(pixel(0, 0)[3], 0);
}

// Each failure is switched off before the next one is set, so every build fails at exactly one
// step; the texts show the "internal:" category, then the step, then the shell's reason.
TEST_F(TrayTest, BuildFailuresNameTheirStep) {
    shell_.fail_tray_menu = true;
    EXPECT_EQ(build_tray(app()).error().display(), "internal: tray menu: menu refused");
    shell_.fail_tray_menu = false;
    // An empty default icon stops the build with its own message; default_window_icon() puts a
    // usable one back for the next case.
    context_.default_window_icon = {};
    EXPECT_EQ(build_tray(app()).error().display(), "internal: no default window icon");
    context_.default_window_icon = app::default_window_icon();
    shell_.fail_tray_icon = true;
    EXPECT_EQ(build_tray(app()).error().display(), "internal: tray build: no status area");
}

TEST_F(TrayTest, MenuItemsShowRecordAndTellThePage) {
    ASSERT_TRUE(build_tray(app()).has_value());
    // The window is hidden first, so the focus item has to bring it back with show, unminimize and
    // set_focus before it emits.
    shell_.window.visible = false;
    shell_.calls.clear();
    shell_.tray->on_menu_event("focus");
    EXPECT_THAT(shell_.calls, ElementsAre("window.show", "window.unminimize", "window.set_focus",
                                          "emit quorvel://start-focus-from-tray"));
    ASSERT_EQ(shell_.emitted.size(), 1u);
    // The start-focus event carries a null payload, and this item also writes one visit row.
    EXPECT_TRUE(shell_.emitted[0].second.is_null());
    EXPECT_EQ(visits(), 1);

    shell_.calls.clear();
    // The pause item still gets as far as its emit when the shell refuses it, and the test carries
    // on without a failure.
    shell_.fail_emit = true;  // dropped
    shell_.tray->on_menu_event("pause");
    EXPECT_EQ(shell_.calls.back(), "emit quorvel://pause-focus-from-tray");

    shell_.calls.clear();
    shell_.tray->on_menu_event("show");
    EXPECT_THAT(shell_.calls, ElementsAre("window.show", "window.unminimize", "window.set_focus"));

    shell_.calls.clear();
    shell_.tray->on_menu_event("Show");  // ids match exactly
    // An empty id, like a wrongly cased one, matches no item and makes no call.
    shell_.tray->on_menu_event("");
    EXPECT_TRUE(shell_.calls.empty());

    // Calls were last cleared before "Show" and "", which made none, so "exit 0" is the only call
    // the quit item makes.
    shell_.tray->on_menu_event("quit");
    EXPECT_THAT(shell_.calls, ElementsAre("exit 0"));
}

// Only a Click with the Left button in the Up state toggles the window.
TEST_F(TrayTest, LeftReleaseTogglesTheWindowAndNothingElseCounts) {
    ASSERT_TRUE(build_tray(app()).has_value());
    auto& on_icon = shell_.tray->on_icon_event;
    shell_.calls.clear();
    const Event ignored[] = {
        {Event::Kind::Click, shell::MouseButton::Left, shell::ButtonState::Down},
        {Event::Kind::Click, shell::MouseButton::Right, shell::ButtonState::Up},
        {Event::Kind::DoubleClick, shell::MouseButton::Left, shell::ButtonState::Up},
        {Event::Kind::Enter, shell::MouseButton::Left, shell::ButtonState::Up},
        {Event::Kind::Move, shell::MouseButton::Left, shell::ButtonState::Up},
        {Event::Kind::Leave, shell::MouseButton::Left, shell::ButtonState::Up},
    };
    // Each event here differs from a left release in just one of kind, button or state.
    for (const Event& e : ignored) on_icon(e);
    EXPECT_TRUE(shell_.calls.empty());

    const Event click{Event::Kind::Click, shell::MouseButton::Left, shell::ButtonState::Up};
    // The window starts visible, so the first release checks visibility and hides it; the second
    // checks, shows, unminimizes and focuses it.
    on_icon(click);
    EXPECT_FALSE(shell_.window.visible);
    on_icon(click);
    EXPECT_TRUE(shell_.window.visible);
    EXPECT_THAT(shell_.calls, ElementsAre("window.is_visible", "window.hide", "window.is_visible",
                                          "window.show", "window.unminimize", "window.set_focus"));
    // No visit is recorded by the icon.
    EXPECT_EQ(visits(), 0);

    // When visibility cannot be told, the window is brought forward.
    shell_.window.fail_is_visible = true;
    // When the visibility query fails, the handler takes the show path, so the last call is
    // set_focus.
    shell_.calls.clear();
    on_icon(click);
    EXPECT_EQ(shell_.calls.back(), "window.set_focus");
}

}  // namespace
}  // namespace quorvel::app
