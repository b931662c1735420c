/*
 * Runs the icon commands through the real Dispatcher with a fake platform. The temporary folder
 * and the cache home point into a fresh folder, so the icon cache starts empty in each test. The
 * tests first check the command table: names, argument keys and whether each command runs on the
 * main thread or a worker. They then cover null or empty answers where no icon exists, cached PNGs
 * served as data URLs, lookups through the listed installed programs, favicon requests that are
 * logged and never fetched, and drawing through a fake drawer. The fixture members are built in
 * declaration order: the folder comes before the variables that name it, and the dispatcher comes
 * after everything it is given.
 */
#include "app/commands/icon_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/commands/dispatcher.h"
#include "common/base64.h"
#include "common/image.h"
#include "domain/app_icons/app_icons.h"
#include "domain/app_icons/fake_icon_drawer.h"
#include "domain/app_icons/icon_lookup.h"
#include "support/dispatch.h"
#include "support/fake_platform.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives the facilities a drawer, where they have a place for one.
template <typename F>
bool install_drawer(F& facilities, std::unique_ptr<platform::IconDrawer> drawer) {
    // Checked at compile time: when the facilities have no assignable icons member, the function
    // returns false and the drawer is destroyed unused.
    if constexpr (requires { facilities.icons = std::move(drawer); }) {
        facilities.icons = std::move(drawer);
        return true;
    } else {
        return false;
    }
}

// The icon commands through the real dispatcher, with the temporary folder
// and the user's cache folder (and so the icon cache) in a fresh folder.
class IconCommandsTest : public ::testing::Test {
  protected:
    // tmp_ is declared before both ScopedEnv members, so its path exists when they set TMPDIR and
    // XDG_CACHE_HOME.
    IconCommandsTest()
        : tmp_env_("TMPDIR", tmp_.path().c_str()),
          cache_env_("XDG_CACHE_HOME", (tmp_.path() / "cache").c_str()) {}

    // The argument text is parsed here and passed by pointer. call_and_wait returns only once the
    // command has answered, whether it ran on the main thread or a worker.
    test::Answer call(std::string_view name, const std::string& args) {
        Json parsed = Json::parse(args);
        return test::call_and_wait(dispatcher_, name, &parsed);
    }

    // This is the icon cache location the tests expect under the redirected cache home; they seed
    // it, inspect it and wipe it.
    fs::path cache_folder() const { return tmp_.path() / "cache" / "com.quorvel.app" / "icons"; }

    test::TempDir tmp_;
    test::ScopedEnv tmp_env_;
    test::ScopedEnv cache_env_;
    AppState state_{nullptr};
    test::FakePlatform platform_;
    Services services_;
    std::vector<CommandEntry> table_{icon_commands()};
    // Declared last, so the state, platform, services and table it is given already exist.
    Dispatcher dispatcher_{CommandEnv{state_, platform_.facilities, services_}, table_};
};

TEST_F(IconCommandsTest, RunsEachCommandTheWayTheChannelExpects) {
    struct Expect {
        std::string_view name;
        std::vector<std::string_view> keys;
        Runs runs;
    };
    const Expect expected[] = {
        {"app_icon_data_url_candidates", {"paths"}, Runs::Worker},
        {"lookup_app_icons", {"basenames"}, Runs::Worker},
        {"fetch_favicon", {"domain"}, Runs::Worker},
        {"lookup_favicons", {"domains"}, Runs::Main},
    };
    // The table must list exactly these four commands in this order, each with exactly these
    // argument keys.
    ASSERT_EQ(table_.size(), std::size(expected));
    for (size_t i = 0; i < table_.size(); ++i) {
        EXPECT_EQ(table_[i].name, expected[i].name);
        EXPECT_EQ(table_[i].runs, expected[i].runs) << expected[i].name;
        ASSERT_EQ(table_[i].args.size(), expected[i].keys.size());
        for (size_t k = 0; k < expected[i].keys.size(); ++k) {
            EXPECT_EQ(table_[i].args[k].key, expected[i].keys[k]);
        }
        // An empty object lacks the required key, so each command must fail. A string where an
        // array is expected fails too.
        EXPECT_FALSE(call(expected[i].name, "{}").ok) << expected[i].name << " ran without its key";
    }
    EXPECT_FALSE(call("lookup_app_icons", R"({"basenames":"notepad"})").ok);
}

TEST_F(IconCommandsTest, CandidatesWithoutAnIconAnswerNull) {
    // An empty list, blank paths and a path with no file all answer null rather than an error.
    for (const char* args :
         {R"({"paths":[]})", R"({"paths":["",""]})", R"({"paths":["/nowhere/at/all.exe"]})"}) {
        auto a = call("app_icon_data_url_candidates", args);
        EXPECT_TRUE(a.ok) << args << " " << a.text();
        EXPECT_TRUE(a.value.is_null()) << args;
    }
}

// The cached file is named by icon_cache_file_name for the path. The blank first path is skipped,
// and the answer is the cached bytes base64-encoded unchanged, with nothing re-encoded.
TEST_F(IconCommandsTest, ServesACachedIconFromTheUsersCacheFolder) {
    std::string exe = "/opt/Some App/app.exe";
    auto png = encode_png(RgbaImage::filled(128, 128, 1, 2, 3, 255));
    ASSERT_TRUE(png.has_value());
    fs::create_directories(cache_folder());
    std::ofstream(cache_folder() / domain::icon_cache_file_name(exe), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));

    auto a = call("app_icon_data_url_candidates", Json{{"paths", {"", exe}}}.dump());
    ASSERT_TRUE(a.ok) << a.text();
    EXPECT_EQ(a.value, "data:image/png;base64," + base64_encode(*png));
}

TEST_F(IconCommandsTest, NameLookupsReadTheFacilitiesInstalledPrograms) {
    // A program known only by the path the system keeps for its name, whose icon is already cached.
    std::string exe = (tmp_.path() / "Vendor" / "qv-tool.exe").string();
    auto installed = std::make_unique<platform::ListedPrograms>();
    // The basename "qv-tool" has no extension, yet it is resolved through this listed name to the
    // full path whose icon was cached.
    installed->add_program_path("qv-tool.exe", exe);
    platform_.facilities.installed_programs = std::move(installed);
    auto png = encode_png(RgbaImage::filled(128, 128, 4, 5, 6, 255));
    ASSERT_TRUE(png.has_value());
    fs::create_directories(cache_folder());
    std::ofstream(cache_folder() / domain::icon_cache_file_name(exe), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));

    auto a = call("lookup_app_icons", R"({"basenames":["qv-tool"]})");
    ASSERT_TRUE(a.ok) << a.text();
    EXPECT_EQ(a.value, Json::parse(R"([{"name":"qv-tool","data_url":")" +
                                   domain::png_data_url(*png) + R"(","width":128,"height":128}])"));
}

TEST_F(IconCommandsTest, NamesWithoutAnIconGetEmptyRowsInOrder) {
    // Names with no icon still get a row each, in request order, echoed exactly as sent, with an
    // empty data URL and zero size. An empty request answers an empty array.
    auto a = call("lookup_app_icons", R"({"basenames":["", ".", "C:\\Tools\\", " \" \" "]})");
    ASSERT_TRUE(a.ok) << a.text();
    EXPECT_EQ(dump_json(a.value), R"([{"name":"","data_url":"","width":0,"height":0},)"
                                  R"({"name":".","data_url":"","width":0,"height":0},)"
                                  R"({"name":"C:\\Tools\\","data_url":"","width":0,"height":0},)"
                                  R"({"name":" \" \" ","data_url":"","width":0,"height":0}])");
    auto none = call("lookup_app_icons", R"({"basenames":[]})");
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.value, Json::array());
}

TEST_F(IconCommandsTest, FaviconsAreNeverFetched) {
    // Debug level is needed for the favicon lines to reach the capture; the level is set back to
    // info once the fetch cases are done.
    log::configure("debug", "never");
    test::LogCapture logs;
    struct Case {
        std::string domain;
        std::string line;
    };
    // A valid domain is trimmed and lowercased before logging. One with a slash, a space or
    // nothing left after trimming is refused. Every case answers null.
    const Case cases[] = {
        {"  Example.COM ",
         "debug [favicon] example.com — not fetched (privacy: no network egress)"},
        {"example.com/path", "debug [favicon] refusing: invalid domain \"example.com/path\""},
        {"two words", "debug [favicon] refusing: invalid domain \"two words\""},
        {"   ", "debug [favicon] refusing: invalid domain \"\""},
        {"a\"b\\c\td", "debug [favicon] a\"b\\c\td — not fetched"},
    };
    for (const Case& c : cases) {
        auto a = call("fetch_favicon", Json{{"domain", c.domain}}.dump());
        EXPECT_TRUE(a.ok) << c.domain;
        EXPECT_TRUE(a.value.is_null()) << c.domain;
        EXPECT_TRUE(logs.contains(c.line)) << c.line;
    }
    auto slashed = call("fetch_favicon", R"({"domain":"x\"y/z"})");
    EXPECT_TRUE(slashed.value.is_null());
    EXPECT_TRUE(logs.contains(R"(refusing: invalid domain "x\"y/z")"));
    log::configure("info", "never");

    // The favicon rows echo each domain untrimmed and carry no image.
    auto rows = call("lookup_favicons", R"({"domains":["YouTube.com "," a/b"]})");
    ASSERT_TRUE(rows.ok);
    EXPECT_EQ(dump_json(rows.value),
              R"([{"domain":"YouTube.com ","data_url":"","width":0,"height":0},)"
              R"({"domain":" a/b","data_url":"","width":0,"height":0}])");
}

TEST_F(IconCommandsTest, DrawsWithThePlatformsDrawer) {
    auto drawer = std::make_unique<test::FakeIconDrawer>();
    test::FakeIconDrawer* fake = drawer.get();
    // Skips rather than fails when the facilities have no place for a drawer.
    if (!install_drawer(platform_.facilities, std::move(drawer))) {
        GTEST_SKIP() << "the facilities carry no icon drawer in this build";
    }
    std::string exe = (tmp_.path() / "app.exe").string();
    // The file only has to exist at the path; the fake drawer supplies the image.
    std::ofstream(exe) << "MZ";
    fake->paint(exe, {0, 200, 0, 255});

    auto a = call("app_icon_data_url_candidates", Json{{"paths", {exe}}}.dump());
    ASSERT_TRUE(a.ok) << a.text();
    ASSERT_TRUE(a.value.is_string());
    // Drawing an icon also writes it to the cache under the path's cache name.
    EXPECT_TRUE(fs::exists(cache_folder() / domain::icon_cache_file_name(exe)));

    auto rows = call("lookup_app_icons", Json{{"basenames", {exe}}}.dump());
    ASSERT_TRUE(rows.ok) << rows.text();
    EXPECT_EQ(rows.value[0]["data_url"], a.value);
    EXPECT_EQ(rows.value[0]["width"], 128);
    // The lookup by full path answered the same data URL at width 128 without asking the drawer
    // again, so it was served from the cache.
    EXPECT_EQ(fake->calls().size(), 1u) << "the second call did not use the cache";

    // A failure inside the worker fails the call as a whole.
    fs::remove_all(cache_folder());
    fake->throw_on_draw("drawing blew up");
    auto failed = call("lookup_app_icons", Json{{"basenames", {exe}}}.dump());
    EXPECT_FALSE(failed.ok);
    // The exception thrown on the worker comes back as a failed answer with an "internal:" text,
    // not as a partial list.
    EXPECT_EQ(failed.value, "internal: app icon lookup failed: drawing blew up");
}

}  // namespace
}  // namespace quorvel::app
