#include "services/address_bar_reader/address_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/address_bar_reader/fake_desktop.h"
#include "support/log_capture.h"

namespace quorvel::services {
namespace {

using platform::ElementKind;
using test::FakeDesktop;
using test::FakeDesktopState;
using test::FakeElement;

constexpr uint32_t kPid = 7;
constexpr uint32_t kOtherPid = 9;

class AddressBarSearchTest : public ::testing::Test {
  protected:
    void SetUp() override { log::configure("debug", "never"); }
    void TearDown() override { log::configure("info", "never"); }
};

// One browser window of kPid with the given descendants of each kind.
FakeDesktopState browser(
    std::optional<FakeElement> focused, std::optional<std::vector<FakeElement>> edits,
    std::optional<std::vector<FakeElement>> combos = std::vector<FakeElement>{},
    std::optional<std::vector<FakeElement>> documents = std::vector<FakeElement>{}) {
    FakeDesktopState s;
    s.windows = std::vector<FakeElement>{{"w", kPid, std::nullopt, "Browser"}};
    s.focused = std::move(focused);
    s.descendants[{"w", ElementKind::Edit}] = std::move(edits);
    s.descendants[{"w", ElementKind::ComboBox}] = std::move(combos);
    s.descendants[{"w", ElementKind::Document}] = std::move(documents);
    return s;
}

TEST_F(AddressBarSearchTest, AsksInOrderAndTakesTheFirstAddress) {
    struct Case {
        const char* what;
        FakeDesktopState state;
        std::optional<std::string> address;
        std::vector<std::string> asked;
        std::string log_line;
    };
    const FakeElement no_text{"f", kPid, std::nullopt, std::nullopt};
    const Case cases[] = {
        {"the browser's focused element holds the address",
         browser(FakeElement{"f", kPid, "https://news.example.com/today", "Address"},
                 std::vector<FakeElement>{{"e", kPid, "https://edit.example/", std::nullopt}}),
         "https://news.example.com/today",
         {"windows", "focused", "value of f"},
         "UIA: URL from focused element: https://news.example.com/today"},
        {"a typed partial address counts once it looks like one",
         browser(FakeElement{"f", kPid, "exam.pl", std::nullopt}, std::vector<FakeElement>{}),
         "exam.pl",
         {"windows", "focused", "value of f"},
         "UIA: URL from focused element: exam.pl"},
        {"the focused element's name when its value is no address",
         browser(FakeElement{"f", kPid, "Search or type a web address", " https://a.example/ "},
                 std::vector<FakeElement>{}),
         "https://a.example/",
         {"windows", "focused", "value of f", "name of f"},
         "UIA: URL from focused element: https://a.example/"},
        {"another program's focused element is passed over",
         browser(FakeElement{"f", kOtherPid, "https://other.example/", std::nullopt},
                 std::vector<FakeElement>{{"e", kPid, "example.org/x", std::nullopt}}),
         "example.org/x",
         {"windows", "focused", "Edit in w", "value of e"},
         "UIA: URL from Edit descendant: example.org/x"},
        {"the first edit with an address wins",
         browser(no_text,
                 std::vector<FakeElement>{{"e1", kPid, "Find in page", std::nullopt},
                                          {"e2", kPid, "\t https://second.example/ \u00a0", "x"},
                                          {"e3", kPid, "https://third.example/", std::nullopt}}),
         "https://second.example/",
         {"windows", "focused", "value of f", "name of f", "Edit in w", "value of e1", "name of e1",
          "value of e2"},
         "UIA: URL from Edit descendant: https://second.example/"},
        {"no edit address: combo boxes",
         browser(std::nullopt, std::vector<FakeElement>{},
                 std::vector<FakeElement>{{"c", kPid, std::nullopt, "https://combo.example/"}}),
         "https://combo.example/",
         {"windows", "focused", "Edit in w", "ComboBox in w", "value of c", "name of c"},
         "UIA: URL from ComboBox descendant: https://combo.example/"},
        {"a failed edit search goes on to combo boxes",
         browser(std::nullopt, std::nullopt,
                 std::vector<FakeElement>{{"c", kPid, "https://combo.example/", std::nullopt}}),
         "https://combo.example/",
         {"windows", "focused", "Edit in w", "ComboBox in w", "value of c"},
         "UIA: URL from ComboBox descendant: https://combo.example/"},
        {"documents last",
         browser(std::nullopt, std::vector<FakeElement>{}, std::nullopt,
                 std::vector<FakeElement>{{"d", kPid, "https://doc.example/page", "Page title"}}),
         "https://doc.example/page",
         {"windows", "focused", "Edit in w", "ComboBox in w", "Document in w", "value of d"},
         "UIA: URL from document descendant: https://doc.example/page"},
        {"nothing anywhere",
         browser(no_text, std::vector<FakeElement>{{"e", kPid, "ftp://files.example/", "Go"}},
                 std::vector<FakeElement>{}, std::vector<FakeElement>{}),
         std::nullopt,
         {"windows", "focused", "value of f", "name of f", "Edit in w", "value of e", "name of e",
          "ComboBox in w", "Document in w"},
         "UIA: no URL found for pid=7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDesktop desktop;
        desktop.state = c.state;
        test::LogCapture logs;
        EXPECT_EQ(read_address(&desktop, kPid), c.address);
        EXPECT_EQ(desktop.asked, c.asked);
        EXPECT_TRUE(logs.contains("debug UIA: found 1 top-level windows; looking for pid=7"));
        EXPECT_TRUE(logs.contains("debug " + c.log_line)) << ::testing::PrintToString(logs.lines());
    }
}

TEST_F(AddressBarSearchTest, OnlyTheFirstWindowOfTheProcessIsSearched) {
    FakeDesktop desktop;
    desktop.state.windows = std::vector<FakeElement>{{"a", kOtherPid, std::nullopt, std::nullopt},
                                                     {"b", kPid, std::nullopt, std::nullopt},
                                                     {"c", kPid, std::nullopt, std::nullopt}};
    desktop.state.descendants[{"a", ElementKind::Edit}] =
        std::vector<FakeElement>{{"ea", kOtherPid, "https://a.example/", std::nullopt}};
    desktop.state.descendants[{"c", ElementKind::Edit}] =
        std::vector<FakeElement>{{"ec", kPid, "https://c.example/", std::nullopt}};
    test::LogCapture logs;
    EXPECT_EQ(read_address(&desktop, kPid), std::nullopt);
    EXPECT_THAT(desktop.asked, ::testing::ElementsAre("windows", "focused", "Edit in b",
                                                      "ComboBox in b", "Document in b"));
    EXPECT_TRUE(logs.contains("UIA: found 3 top-level windows; looking for pid=7"));
}

TEST_F(AddressBarSearchTest, NoTreeOrNoWindowOfTheProcessFindsNothingAndAsksNoMore) {
    FakeDesktop desktop;
    desktop.unreachable = true;
    EXPECT_EQ(read_address(&desktop, kPid), std::nullopt);
    EXPECT_TRUE(desktop.asked.empty());
    EXPECT_EQ(read_address(nullptr, kPid), std::nullopt);

    desktop.unreachable = false;
    desktop.state.windows = std::nullopt;
    EXPECT_EQ(read_address(&desktop, kPid), std::nullopt);
    EXPECT_THAT(desktop.asked, ::testing::ElementsAre("windows"));

    // The focused element holds an address, but the process has no window.
    desktop.asked.clear();
    desktop.state.windows = std::vector<FakeElement>{{"a", kOtherPid, std::nullopt, "Other"}};
    desktop.state.focused = FakeElement{"f", kPid, "https://focused.example/", std::nullopt};
    test::LogCapture logs;
    EXPECT_EQ(read_address(&desktop, kPid), std::nullopt);
    EXPECT_THAT(desktop.asked, ::testing::ElementsAre("windows"));
    EXPECT_THAT(logs.lines(),
                ::testing::ElementsAre("debug UIA: found 1 top-level windows; looking for pid=7"));
}

TEST_F(AddressBarSearchTest, ElementUrlValueTrimsAndFallsBackToTheName) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> name;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"https://v.example/", "https://n.example/", "https://v.example/"},
        {"\u2003https://v.example/\n", std::nullopt, "https://v.example/"},
        {std::nullopt, "n.example", "n.example"},
        {"", "n.example", "n.example"},
        {"not an address", "still not one", std::nullopt},
        {"mailto:someone@example.com?x=1 2", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeDesktop desktop;
        desktop.state.windows = std::vector<FakeElement>{{"w", kPid, c.value, c.name}};
        auto tree = desktop.open_tree();
        auto windows = tree->top_level_windows();
        ASSERT_TRUE(windows && windows->size() == 1);
        EXPECT_EQ(element_url_value(*windows->front()), c.url)
            << c.value.value_or("<none>") << " / " << c.name.value_or("<none>");
    }
}

}  // namespace
}  // namespace quorvel::services
