// What one look at a browser window costs the browser, counted call by call
// against a scripted accessibility tree on a real private bus: the address bar
// is found without walking the page, and kept between looks while it stays one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/address_bar.h"
#include "services/address_bar_reader/address_search.h"
#include "services/address_bar_reader/fake_atspi_desktop.h"
#include "support/bus_daemon.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::services {
namespace {

using test::FakeAtspiDesktop;
using test::ScopedEnv;
using Calls = std::vector<FakeAtspiDesktop::Call>;

const std::string kAddress = "https://example.com/page";

// The searches a look made for the address bar (the focus search asks for a state).
Calls bar_searches(const Calls& calls) {
    Calls out;
    for (const auto& c : calls) {
        if (c.method == "GetMatches" && c.states == 0) out.push_back(c);
    }
    return out;
}

// The methods called on one object, in order.
std::vector<std::string> calls_on(const Calls& calls, const std::string& path) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        if (c.path == path) out.push_back(c.method);
    }
    return out;
}

class AtspiLookCallsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!bus_.started()) GTEST_SKIP() << "dbus-daemon could not be started here";
        atspi_.emplace("AT_SPI_BUS_ADDRESS", bus_.address().c_str());
    }

    // One look for this process's window, as the reader makes it.
    std::optional<std::string> look() { return read_address(source_.get(), getpid()); }

    test::TempDir runtime_;
    ScopedEnv session_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScopedEnv runtime_dir_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
    test::BusDaemon bus_{runtime_.path() / "a11y-bus"};
    std::optional<ScopedEnv> atspi_;
    std::unique_ptr<platform::AddressBarSource> source_ = platform::make_address_bar_source();
};

TEST_F(AtspiLookCallsTest, ALookCostsTheSameOnAPageOfFiftyLinksAsOnOneOfFiveThousand) {
    std::map<size_t, std::vector<std::string>> repeated;
    for (size_t links : {size_t{50}, size_t{5000}}) {
        SCOPED_TRACE(links);
        source_ = platform::make_address_bar_source();
        FakeAtspiDesktop desktop(bus_.address(), links, kAddress);
        ASSERT_TRUE(desktop.ready());
        const std::string bar = desktop.path_of(desktop.bar());

        // The first look searches the window for its toolbar, then the toolbar
        // for its entries, each search stopping after a few matches.
        EXPECT_EQ(look(), kAddress);
        Calls first = desktop.take_calls();
        Calls searches = bar_searches(first);
        ASSERT_EQ(searches.size(), 2u);
        EXPECT_EQ(searches[0].path, desktop.path_of(1));  // the window
        EXPECT_EQ(searches[0].count, 1);
        EXPECT_EQ(searches[1].path, desktop.path_of(2));  // the toolbar
        for (const auto& s : searches) {
            EXPECT_GT(s.count, 0);
            EXPECT_LE(s.count, 8);
            // Neither walks into the page.
            EXPECT_LE(s.walked, 3);
        }
        for (const auto& c : first) {
            if (c.method == "GetMatches") {
                EXPECT_GT(c.count, 0) << c.path;
            }
        }

        // Later looks check the bar they kept and read its text: no search.
        for (int again = 0; again < 3; ++again) {
            EXPECT_EQ(look(), kAddress);
            Calls later = desktop.take_calls();
            EXPECT_TRUE(bar_searches(later).empty());
            EXPECT_EQ(calls_on(later, bar), (std::vector<std::string>{"GetRole", "GetInterfaces",
                                                                      "GetInterfaces", "GetText"}));
            std::vector<std::string> methods;
            for (const auto& c : later) methods.push_back(c.iface + "." + c.method);
            if (again == 0) repeated[links] = methods;
            EXPECT_EQ(methods, repeated[links]);
        }
    }
    EXPECT_EQ(repeated[50], repeated[5000]);
    EXPECT_LE(repeated[50].size(), 10u);
}

TEST_F(AtspiLookCallsTest, AKeptBarThatIsNoLongerOneLeadsToOneFreshBoundedSearch) {
    struct Case {
        const char* what;
        void (*stale)(FakeAtspiDesktop::Node& bar);
    };
    const Case cases[] = {
        {"its object is gone", [](FakeAtspiDesktop::Node& bar) { bar.gone = true; }},
        {"no longer an entry",
         [](FakeAtspiDesktop::Node& bar) { bar.role = FakeAtspiDesktop::kRolePushButton; }},
        {"shows no text",
         [](FakeAtspiDesktop::Node& bar) { bar.interfaces = {"org.a11y.atspi.Accessible"}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        source_ = platform::make_address_bar_source();
        FakeAtspiDesktop desktop(bus_.address(), 5000, kAddress);
        ASSERT_TRUE(desktop.ready());
        EXPECT_EQ(look(), kAddress);
        desktop.take_calls();

        const std::string next = "https://example.org/next";
        desktop.change([&](FakeAtspiDesktop& d) {
            c.stale(d.node(d.bar()));
            d.replace_bar(next);
        });
        EXPECT_EQ(look(), next);
        Calls searches = bar_searches(desktop.take_calls());
        ASSERT_EQ(searches.size(), 2u);
        EXPECT_EQ(searches[0].path, desktop.path_of(1));  // the window
        EXPECT_EQ(searches[0].count, 1);
        EXPECT_EQ(searches[1].path, desktop.path_of(2));
        for (const auto& s : searches) {
            EXPECT_LE(s.count, 8);
            EXPECT_LE(s.walked, 3);
        }

        // The new bar is kept in its turn.
        EXPECT_EQ(look(), next);
        EXPECT_TRUE(bar_searches(desktop.take_calls()).empty());
    }
}

}  // namespace
}  // namespace quorvel::services
