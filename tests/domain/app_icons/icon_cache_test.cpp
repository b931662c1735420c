/*
 * Tests turning an app's icon into a PNG data URL, backed by a file cache. Candidates are tried in
 * order: an empty one is skipped, a missing file is logged as not found without being drawn, and
 * the first one that draws is scaled to 128 by 128, encoded and written under a name hashed from
 * the exact path. Later calls read that file back instead of drawing. They draw again when the
 * file is gone or is not a PNG, and the folder is trimmed to its newest icons up to a bound. The
 * fake drawer records each path it is asked for, so tests can count draws.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "common/base64.h"
#include "domain/app_icons/app_icons.h"
#include "domain/app_icons/fake_icon_drawer.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::domain {
namespace {

namespace fs = std::filesystem;
using test::FakeIconDrawer;
using test::Rgba;

// Every data URL must start with this, and picture() strips it before base64 decoding.
constexpr std::string_view kPrefix = "data:image/png;base64,";

TEST(IconCacheNameTest, HashesWithFnv1a64) {
    struct Case {
        std::string_view text;
        uint64_t hash;
    };
    for (const Case& c : {Case{"", 0xcbf29ce484222325ULL}, Case{"a", 0xaf63dc4c8601ec8cULL},
                          Case{"foobar", 0x85944171f73967e8ULL}}) {
        // With no bytes to mix in, the empty text hashes to FNV-1a's starting value, which the
        // file name below also carries.
        EXPECT_EQ(fnv1a_64(c.text), c.hash) << c.text;
    }
    // A name is "v2-", then the hash in lowercase hex, then ".png".
    EXPECT_EQ(icon_cache_file_name(""), "v2-cbf29ce484222325.png");
    EXPECT_EQ(icon_cache_file_name("a"), "v2-af63dc4c8601ec8c.png");
    // Leading zeros are written: the name is always 16 digits.
    for (std::string_view p : {"x", "C:\\Windows\\notepad.exe", "/usr/bin/env", "ü"}) {
        std::string name = icon_cache_file_name(p);
        // 3 for "v2-", 16 hex digits and 4 for ".png" make 23 characters.
        EXPECT_EQ(name.size(), 3 + 16 + 4) << p;
        // The first character after the prefix that is not a hex digit sits at 19, the dot of
        // ".png", so positions 3 to 18 are all digits.
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 3), 19u) << name;
    }
    // Exactly as given: no trimming, no case folding.
    EXPECT_NE(icon_cache_file_name("/a/B.exe"), icon_cache_file_name("/a/b.exe"));
    EXPECT_NE(icon_cache_file_name("/a/b.exe"), icon_cache_file_name(" /a/b.exe"));
}

class IconCacheTest : public ::testing::Test {
  protected:
    IconCacheTest() {
        fs::create_directories(programs_);
        // The cache folder and its parent are not created here; the extraction must make them
        // itself.
        cache_ = dir_.path() / "tmp" / "quorvel-icons";
    }

    // An existing file the fake drawer cannot draw.
    std::string file(const std::string& name) {
        std::string path = (programs_ / name).string();
        // "MZ" only makes the file exist; whether it draws depends on nothing but what the fake
        // was painted.
        std::ofstream(path) << "MZ";
        return path;
    }
    // An existing file the fake drawer paints in `colour`.
    std::string program(const std::string& name, Rgba colour) {
        std::string path = file(name);
        drawer_.paint(path, colour);
        return path;
    }

    // Built anew on every call, so a test can copy it and change one field, as the bound test
    // does.
    AppIconDeps deps() { return AppIconDeps{drawer_, nullptr, cache_, {}}; }

    std::optional<std::string> extract(const std::vector<std::string>& candidates) {
        return extract_icon_data_url(deps(), candidates);
    }

    fs::path cache_file(const std::string& path) { return cache_ / icon_cache_file_name(path); }

    // The picture inside a data URL, read back by libpng.
    static RgbaImage picture(const std::string& url) {
        EXPECT_EQ(url.substr(0, kPrefix.size()), kPrefix);
        auto bytes = base64_decode(url.substr(kPrefix.size()));
        EXPECT_TRUE(bytes.has_value());
        // libpng's simplified API reads the header first; setting the format to RGBA then makes
        // PNG_IMAGE_SIZE match RgbaImage's 4 bytes per pixel.
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        RgbaImage out;
        // On bad base64 or data that is not a PNG, an empty image comes back with a failure
        // recorded, so callers' size checks fail as well.
        if (!bytes || png_image_begin_read_from_memory(&png, bytes->data(), bytes->size()) == 0) {
            ADD_FAILURE() << "not a PNG";
            return out;
        }
        png.format = PNG_FORMAT_RGBA;
        out = RgbaImage{png.width, png.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
        EXPECT_NE(png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr), 0);
        return out;
    }

    static std::vector<uint8_t> file_bytes(const fs::path& p) {
        std::string bytes = test::read_small_file(p);
        return {bytes.begin(), bytes.end()};
    }

    test::TempDir dir_;
    fs::path programs_ = dir_.path() / "Programs";
    fs::path cache_;
    FakeIconDrawer drawer_;
};

TEST_F(IconCacheTest, DrawsA128PixelPngOnceAndServesTheCachedFileAfterwards) {
    std::string app = program("app.exe", {10, 120, 250, 255});
    auto first = extract({app});
    ASSERT_TRUE(first.has_value());
    RgbaImage image = picture(*first);
    EXPECT_EQ(image.width, 128u);
    EXPECT_EQ(image.height, 128u);
    EXPECT_EQ(image.pixels, RgbaImage::filled(128, 128, 10, 120, 250, 255).pixels);
    ASSERT_TRUE(fs::is_regular_file(cache_file(app)));
    // The data URL is exactly the cached file's bytes in base64, so a later hit can serve the file
    // unchanged.
    EXPECT_EQ("data:image/png;base64," + base64_encode(file_bytes(cache_file(app))), *first);

    auto second = extract({app});
    EXPECT_EQ(second, first);
    // calls() still holds only the first draw, because the second answer came from the cache file.
    EXPECT_EQ(drawer_.calls(), std::vector<std::string>{app}) << "the second call drew again";

    // Nothing but the cache file is left behind.
    size_t files = 0;
    // A single entry means no temporary or partial file was left beside the icon.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(cache_)) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(IconCacheTest, TheCacheFolderKeepsTheNewestIconsUpToItsBound) {
    // Five icons drawn earlier, a day apart, and a file that is not ours.
    std::vector<std::string> older;
    auto day = std::chrono::hours(24);
    auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 5; ++i) {
        std::string app = program(fmt::format("old{}.exe", i), {uint8_t(i), 0, 0, 255});
        ASSERT_TRUE(extract({app}));
        // Back-dated after writing, old0 is ten days old and old4 six, so their ages decide the
        // eviction order.
        fs::last_write_time(cache_file(app), now - (10 - i) * day);
        older.push_back(app);
    }
    // Its name is not a cache name, and the expected listing shows it is neither counted against
    // the bound nor removed.
    std::ofstream(cache_ / "notes.txt") << "not an icon";

    AppIconDeps bounded = deps();
    // With three allowed and six icons once the fresh one is written, the three oldest by write
    // time, old0 to old2, go.
    bounded.max_cached_icons = 3;
    std::string fresh = program("fresh.exe", {0, 0, 9, 255});
    ASSERT_TRUE(extract_icon_data_url(bounded, {fresh}));

    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(cache_)) left.insert(e.path().filename().string());
    // Kept are the two newest back-dated icons and the fresh one, whose write time is now.
    EXPECT_EQ(left,
              (std::set<std::string>{"notes.txt", icon_cache_file_name(older[3]),
                                     icon_cache_file_name(older[4]), icon_cache_file_name(fresh)}));

    // A hit writes nothing and evicts nothing; an evicted icon is drawn again.
    drawer_.forget_calls();
    // older[4] is cached, so nothing is drawn.
    ASSERT_TRUE(extract_icon_data_url(bounded, {older[4]}));
    EXPECT_TRUE(drawer_.calls().empty());
    ASSERT_TRUE(extract_icon_data_url(bounded, {older[0]}));
    EXPECT_EQ(drawer_.calls(), std::vector<std::string>{older[0]});
    EXPECT_TRUE(fs::exists(cache_file(older[0])));
    // Once old0 is drawn again it is among the newest, and of the icons left old3, at seven days,
    // is the oldest, so it is evicted.
    EXPECT_FALSE(fs::exists(cache_file(older[3]))) << "the oldest left is the one to go";
}

TEST_F(IconCacheTest, ACachedIconIsServedEvenWhenTheProgramIsGone) {
    std::string app = program("gone.exe", {1, 2, 3, 255});
    auto drawn = extract({app});
    // The program file is removed after its icon has been cached.
    fs::remove(app);
    // A cache hit is served without drawing even though the program no longer exists.
    EXPECT_EQ(extract({app}), drawn);
    EXPECT_EQ(drawer_.calls().size(), 1u);
}

TEST_F(IconCacheTest, DrawsAgainWhenTheCacheFileIsDeletedOrNotAPng) {
    std::string app = program("app.exe", {200, 0, 0, 255});
    auto drawn = extract({app});
    ASSERT_TRUE(drawn.has_value());
    struct Damage {
        const char* what;
        std::function<void(const fs::path&)> apply;
    };
    // Each kind of damage makes the cache file unusable in its own way: gone, a wrong signature,
    // no bytes, or a signature cut short.
    const Damage damages[] = {
        {"deleted", [](const fs::path& p) { fs::remove(p); }},
        {"not a PNG", [](const fs::path& p) { std::ofstream(p, std::ios::trunc) << "GIF89a..."; }},
        {"empty", [](const fs::path& p) { std::ofstream(p, std::ios::trunc); }},
        {"cut inside the signature",
         [](const fs::path& p) { std::ofstream(p, std::ios::trunc) << "\x89PNG"; }},
    };
    for (const Damage& d : damages) {
        drawer_.forget_calls();
        d.apply(cache_file(app));
        // The same URL comes back because the same solid drawing encodes to the same bytes, and
        // one draw shows the cache was passed over.
        EXPECT_EQ(extract({app}), drawn) << d.what;
        EXPECT_EQ(drawer_.calls().size(), 1u) << d.what;
        // Rewritten: the next call is a hit again.
        EXPECT_EQ(file_bytes(cache_file(app)), *base64_decode(drawn->substr(kPrefix.size())))
            << d.what;
        EXPECT_EQ(extract({app}), drawn) << d.what;
        EXPECT_EQ(drawer_.calls().size(), 1u) << d.what;
    }
}

TEST_F(IconCacheTest, TheSameFileSpeltTwoWaysHasTwoCacheFiles) {
    std::string lower = program("case.exe", {5, 5, 5, 255});
    // The upper-case spelling names another file on this case-sensitive file system, so it is
    // created and painted by hand.
    std::string upper = (programs_ / "CASE.EXE").string();
    // This file system tells case apart; the fake draws both spellings alike.
    std::ofstream(upper) << "MZ";
    drawer_.paint(upper, {5, 5, 5, 255});
    ASSERT_TRUE(extract({lower}));
    ASSERT_TRUE(extract({upper}));
    EXPECT_TRUE(fs::exists(cache_file(lower)));
    EXPECT_TRUE(fs::exists(cache_file(upper)));
    // There is no case folding before hashing, so each spelling gets its own cache file.
    EXPECT_NE(cache_file(lower), cache_file(upper));
}

TEST_F(IconCacheTest, TriesCandidatesInOrderAndLogsEachFailure) {
    // The debug level lets the per-candidate messages through, and info is restored right after
    // the call.
    log::configure("debug", "never");
    test::LogCapture logs;
    std::string missing = (programs_ / "missing.exe").string();
    std::string blank = file("blank.exe");
    std::string good = program("good.exe", {0, 255, 0, 255});

    // The empty candidate comes first, then a missing path, a file that cannot be drawn, the good
    // one, and one after it that must never be tried.
    auto url = extract({"", missing, blank, good, "never-reached.exe"});
    log::configure("info", "never");
    ASSERT_TRUE(url.has_value());
    // The green channel at the centre is 255, so the picture came from good.exe's colour.
    EXPECT_EQ(picture(*url).at(64, 64)[1], 255);
    // Only existing files reach the drawer: the empty and missing candidates do not, and
    // never-reached.exe is not tried after the success.
    EXPECT_EQ(drawer_.calls(), (std::vector<std::string>{blank, good}));
    EXPECT_TRUE(
        logs.contains("debug icon extract failed for " + missing + ": not found: " + missing));
    EXPECT_TRUE(logs.contains("debug icon extract failed for " + blank + ": no icon in this file"));
    EXPECT_TRUE(logs.contains("debug icon extract: " + good + " succeeded"));
    for (const auto& line : logs.lines()) {
        // An empty candidate is skipped without a log line, since a logged one would read "failed
        // for :".
        EXPECT_EQ(line.find("failed for :"), std::string::npos) << "an empty candidate was logged";
    }
}

TEST_F(IconCacheTest, NoCandidateGivesNoneAndCountsEmptyOnes) {
    log::configure("debug", "never");
    test::LogCapture logs;
    EXPECT_FALSE(extract({}).has_value());
    EXPECT_FALSE(extract({"", ""}).has_value());
    EXPECT_FALSE(extract({"", (programs_ / "nope.exe").string()}).has_value());
    log::configure("info", "never");
    // The empty list counts 0 and both two-candidate lists count 2, so empty candidates are
    // counted even though they are not tried.
    EXPECT_TRUE(logs.contains("debug icon extract: all 0 candidates failed"));
    EXPECT_TRUE(logs.contains("debug icon extract: all 2 candidates failed"));
    // None of the three lists names an existing file, so nothing is drawn.
    EXPECT_TRUE(drawer_.calls().empty());
}

TEST_F(IconCacheTest, AnUnwritableCacheLeavesTheAnswerAndDrawsAgainNextTime) {
    std::string app = program("app.exe", {9, 9, 9, 255});
    // The cache folder's place is taken by a file: the folder cannot be made.
    fs::create_directories(cache_.parent_path());
    // A regular file sitting at the cache path makes creating the folder fail.
    std::ofstream(cache_) << "in the way";
    auto first = extract({app});
    ASSERT_TRUE(first.has_value());
    // The answer still comes back, but with no cache written the second call draws again, for two
    // draws in all.
    EXPECT_EQ(extract({app}), first);
    EXPECT_EQ(drawer_.calls().size(), 2u);
}

TEST_F(IconCacheTest, AnEncodableButOddSizedDrawingIsStillScaledTo128) {
    class WideDrawer final : public platform::IconDrawer {
      public:
        Result<RgbaImage, std::string> draw(std::string_view) override {
            // 300 by 40 is neither square nor the usual draw size, yet it can still be encoded.
            return RgbaImage::filled(300, 40, 1, 2, 3, 255);
        }
    } wide;
    std::string app = file("wide.exe");
    // Same shape as the fixture's deps(), but with this drawer.
    AppIconDeps d{wide, nullptr, cache_, {}};
    auto url = extract_icon_data_url(d, {app});
    ASSERT_TRUE(url.has_value());
    RgbaImage image = picture(*url);
    // Both sides become 128, so the aspect ratio is not kept.
    EXPECT_EQ(image.width, 128u);
    EXPECT_EQ(image.height, 128u);
}

TEST(AppIconRowTest, KeepsItsKeyOrder) {
    EXPECT_EQ(dump_json(to_json(AppIconResult{"Notepad", "data:x", 128, 128})),
              R"({"name":"Notepad","data_url":"data:x","width":128,"height":128})");
}

TEST(IconCacheFolderTest, LivesInTheUsersCacheFolderNeverTheTemporaryOne) {
    // Anyone may make names in the temporary folder, and a cached file is
    // served as it stands: another user could plant pictures there.
    test::TempDir dir;
    std::string home = (dir.path() / "home").string();
    std::string tmp = (dir.path() / "tmp").string();
    std::string xdg = (dir.path() / "xdg-cache").string();
    struct Case {
        const char* xdg_cache_home;
        fs::path folder;
    };
    const Case cases[] = {
        {xdg.c_str(), fs::path(xdg) / "com.quorvel.app" / "icons"},
        {nullptr, fs::path(home) / ".cache" / "com.quorvel.app" / "icons"},
    };
    test::ScopedEnv home_env("HOME", home.c_str());
    // TMPDIR points somewhere else, and neither expected folder lies under it.
    test::ScopedEnv tmp_env("TMPDIR", tmp.c_str());
    for (const Case& c : cases) {
        // A null value stands for an unset variable, as the failure label shows.
        test::ScopedEnv xdg_env("XDG_CACHE_HOME", c.xdg_cache_home);
        EXPECT_EQ(default_icon_cache_folder(), c.folder)
            << (c.xdg_cache_home ? c.xdg_cache_home : "unset");
    }
}

}  // namespace
}  // namespace quorvel::domain
