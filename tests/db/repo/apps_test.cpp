/*
 * Exercises the app repository against the fixture database. Each helper takes the lock for a
 * single repository call. The lookup helpers collapse Result<optional<App>> into an optional id
 * and record any outer error as a test failure. The tests cover upsert identity by exact bundle
 * id, lookups by bundle id, executable basename and display name, list order, lenient reads of
 * later columns, and writes that store whatever they are given.
 */
#include "db/repo/apps.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/db_fixture.h"

namespace quorvel::db {
namespace {

class AppsTest : public test::DbTest {
  protected:
    int64_t add(const std::string& bundle_id, const std::string& name = "App") {
        auto guard = db_->lock();
        auto app = add_manual_app(*guard, bundle_id, name);
        EXPECT_TRUE(app.has_value()) << app.error().display();
        // -1 is returned after recording the failure, so later checks fail instead of crashing.
        return app ? app->id : -1;
    }

    std::optional<int64_t> by_exe(std::string_view basename) {
        auto guard = db_->lock();
        auto app = get_app_by_exe_basename(*guard, basename);
        EXPECT_TRUE(app.has_value()) << app.error().display();
        // An outer error and "no match" both become nullopt here. The error has already been
        // recorded by EXPECT.
        return app && *app ? std::optional<int64_t>((*app)->id) : std::nullopt;
    }

    std::optional<int64_t> by_name(std::string_view stem) {
        auto guard = db_->lock();
        auto app = get_app_by_display_name(*guard, stem);
        EXPECT_TRUE(app.has_value()) << app.error().display();
        return app && *app ? std::optional<int64_t>((*app)->id) : std::nullopt;
    }

    Result<void> block_mode(int64_t id, std::string_view mode) {
        auto guard = db_->lock();
        return set_app_block_mode(*guard, id, mode);
    }

    Result<void> block_schedule(int64_t id, std::optional<int64_t> minutes, int64_t days,
                                int64_t warning) {
        auto guard = db_->lock();
        return set_app_block_schedule(*guard, id, minutes, days, warning);
    }

    Result<void> category(int64_t id, std::string_view text) {
        auto guard = db_->lock();
        return update_app_category(*guard, id, text);
    }

    App get(int64_t id) {
        auto guard = db_->lock();
        auto app = get_app_by_id(*guard, id);
        EXPECT_TRUE(app.has_value() && app->has_value());
        // A default App stands in when the id is missing, so the test carries on with the failure
        // recorded.
        return app && *app ? **app : App{};
    }
};

// The same bundle id returns the stored row unchanged, ignoring the new name, category and limit.
// The match is byte-exact, so the upper-case drive letter creates a second row.
TEST_F(AppsTest, UpsertKeepsAStoredAppAndComparesBytes) {
    auto guard = db_->lock();
    auto first = upsert_app(*guard, "c:/x/app.exe", "App", "games", 30);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->category, "games");
    EXPECT_EQ(first->daily_limit_minutes, 30);
    auto same = upsert_app(*guard, "c:/x/app.exe", "Other name", "other", std::nullopt);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, *first);
    auto other_case = upsert_app(*guard, "C:/x/app.exe", "App", "other", std::nullopt);
    ASSERT_TRUE(other_case.has_value());
    EXPECT_NE(other_case->id, first->id);
}

TEST_F(AppsTest, BundleIdLookupIsExact) {
    int64_t id = add("c:/x/app.exe");
    auto guard = db_->lock();
    auto found = get_app_by_bundle_id(*guard, "c:/x/app.exe");
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->id, id);
    auto upper = get_app_by_bundle_id(*guard, "C:/x/app.exe");
    ASSERT_TRUE(upper.has_value());
    EXPECT_FALSE(upper->has_value());
}

// A key must be the whole file name: code.exe is not vscode.exe.
TEST_F(AppsTest, ExeBasenameLookupNeedsASeparatorBeforeTheName) {
    // vscode.exe is added first so that code.exe, preceded by 'v' and not a separator, can be
    // shown not to match it.
    int64_t vscode = add("c:/x/vscode.exe");
    EXPECT_EQ(by_exe("code.exe"), std::nullopt);
    int64_t code = add("code.exe");
    EXPECT_EQ(by_exe("code.exe"), code);
    EXPECT_EQ(by_exe("vscode.exe"), vscode);

    // A trailing ",N" after the name still matches, with backslash separators as well as slashes.
    // viewer.exe,0 shows a bare name with no directory also matches.
    int64_t icon = add("c:\\apps\\tool.exe,3");
    EXPECT_EQ(by_exe("tool.exe"), icon);
    add("c:/apps/mytool.exe,1");
    add("bigtool.exe,2");
    int64_t bare_icon = add("viewer.exe,0");
    EXPECT_EQ(by_exe("viewer.exe"), bare_icon);

    // An empty basename matches nothing.
    EXPECT_EQ(by_exe(""), std::nullopt);
}

TEST_F(AppsTest, ExeBasenameLookupPrefersTheOldestRowAndIgnoresStoredCase) {
    // The first row added wins even though it is upper case and later rows match exactly, so
    // stored case plays no part in matching.
    int64_t first = add("c:/a/FOO.exe");
    add("d:\\b\\foo.exe");
    add("foo.exe");
    EXPECT_EQ(by_exe("foo.exe"), first);
}

TEST_F(AppsTest, ExeBasenameLookupEscapesLikeWildcards) {
    // As LIKE wildcards, _ would match myxapp and % would match aXYZb. The nullopt results show
    // both are matched literally.
    add("c:/x/myxapp.exe");
    add("c:/x/aXYZb.exe");
    EXPECT_EQ(by_exe("my_app.exe"), std::nullopt);
    EXPECT_EQ(by_exe("a%b.exe"), std::nullopt);
    int64_t underscore = add("c:/x/my_app.exe");
    int64_t percent = add("c:/x/a%b.exe");
    EXPECT_EQ(by_exe("my_app.exe"), underscore);
    EXPECT_EQ(by_exe("a%b.exe"), percent);
}

TEST_F(AppsTest, DisplayNameLookup) {
    int64_t notes = add("c:/a/notes-app.exe", "Notes");
    int64_t archive = add("c:/a/arc.exe", "archive.tar");
    add("c:/a/upper.exe", "ÄPFEL");
    // "notes" finds "Notes": ASCII case is ignored, and a dot inside the name is matched as an
    // ordinary character.
    EXPECT_EQ(by_name("notes"), notes);
    EXPECT_EQ(by_name("archive.tar"), archive);
    EXPECT_EQ(by_name(""), std::nullopt);
    // SQLite folds ASCII letters only.
    EXPECT_EQ(by_name("äpfel"), std::nullopt);
}

TEST_F(AppsTest, ListAppsSortsByNameIgnoringAsciiCase) {
    {
        auto guard = db_->lock();
        auto empty = list_apps(*guard);
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(empty->empty());
    }
    add("/b", "beta");
    add("/a2", "Alpha");
    add("/c", "Gamma");
    add("/a1", "alpha2");
    auto guard = db_->lock();
    auto apps = list_apps(*guard);
    ASSERT_TRUE(apps.has_value());
    std::vector<std::string> names;
    for (const App& app : *apps) names.push_back(app.display_name);
    // Alpha sorts before alpha2 and beta before Gamma, so ASCII case is ignored in the order.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha2", "beta", "Gamma"}));
}

TEST_F(AppsTest, LaterColumnsFallBackButRequiredOnesFailTheList) {
    int64_t id = add("/a", "A");
    // Bad later columns fall back: days to 127, warning to 5, extra minutes to 0, and the blob
    // date to nullopt. A bad daily_limit_minutes instead fails the whole list, naming column index
    // 4.
    exec(
        "UPDATE apps SET block_days_of_week = 'often', block_warning_minutes = 'soon', "
        "daily_limit_extra_minutes = 'none', daily_limit_extra_date = x'05'");
    App app = get(id);
    EXPECT_EQ(app.block_days_of_week, 127);
    EXPECT_EQ(app.block_warning_minutes, 5);
    EXPECT_EQ(app.daily_limit_extra_minutes, 0);
    EXPECT_EQ(app.daily_limit_extra_date, std::nullopt);

    exec("UPDATE apps SET daily_limit_minutes = 'lots'");
    auto guard = db_->lock();
    auto apps = list_apps(*guard);
    ASSERT_FALSE(apps.has_value());
    EXPECT_EQ(apps.error().display(),
              "database error: Invalid column type Text at index: 4, name: daily_limit_minutes");
}

// The checks are the app's (app/app_limit.h); storage keeps what it is given.
TEST_F(AppsTest, BlockModeAndScheduleAreStoredAsGiven) {
    int64_t id = add("/a");
    ASSERT_TRUE(block_mode(id, "hard"));
    EXPECT_EQ(get(id).block_mode, "hard");

    // Limit -20 and an empty days mask are stored without complaint.
    ASSERT_TRUE(block_schedule(id, -20, 0, 60));
    App app = get(id);
    EXPECT_EQ(app.daily_limit_minutes, -20);
    EXPECT_EQ(app.block_days_of_week, 0);
    EXPECT_EQ(app.block_warning_minutes, 60);
    ASSERT_TRUE(block_schedule(id, std::nullopt, 127, 1));
    EXPECT_EQ(get(id).daily_limit_minutes, std::nullopt);
}

TEST_F(AppsTest, CategoryUpdateTakesAnyTextAndUnknownIdsSucceed) {
    int64_t id = add("/a");
    ASSERT_TRUE(category(id, ""));
    EXPECT_EQ(get(id).category, "");
    // Writes to an unknown id report success and change nothing. The count shows no row took the
    // category.
    EXPECT_TRUE(category(id + 100, "games"));
    EXPECT_TRUE(block_mode(id + 100, "soft"));
    EXPECT_TRUE(block_schedule(id + 100, 5, 1, 1));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM apps WHERE category = 'games'"), 0);
}

}  // namespace
}  // namespace quorvel::db
