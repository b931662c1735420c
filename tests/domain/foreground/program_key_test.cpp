// How a program's path is reduced to the names it is matched by, and the
// tracked app a program key finds through them in a real database file.
#include "domain/foreground/program_key.h"

#include <gtest/gtest.h>

#include "db/repo/apps.h"
#include "support/db_fixture.h"

namespace quorvel::domain {
namespace {

// Expected rules: a trailing comma is dropped with the digits after it, or when nothing follows
// it, but ",abc" stays. Both separators count, and a comma in a folder is ignored. A trailing
// separator gives empty. Whitespace is trimmed, and letters are lower-cased, non-ASCII included.
TEST(ExeBasename, ReducesPathsToLowerCaseFileNames) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/Apps/Foo.EXE,0", "foo.exe"},
             {"/Apps/Foo.EXE", "foo.exe"},
             {"C:\\Program Files\\Foo.EXE,12", "foo.exe"},
             {"foo.exe,", "foo.exe"},
             {"foo.exe,abc", "foo.exe,abc"},
             {"/usr/bin/tool, x", "tool, x"},
             {"c:/dir,1/foo.exe", "foo.exe"},
             {"c:/apps/", ""},
             {"c:\\apps\\", ""},
             {"c:/apps/  Tool.exe \t", "tool.exe"},
             {"C:/ÄPFEL/ÜBER.EXE", "über.exe"},
             {"", ""},
         }) {
        EXPECT_EQ(exe_basename(c.in), c.out) << c.in;
    }
    // The untrimmed variant still lower-cases and drops ",3", but keeps the spaces and tab around
    // the name.
    EXPECT_EQ(exe_basename_untrimmed("c:/apps/  Tool.exe \t,3"), "  tool.exe \t");
}

// Not exe_file_stem: no Flatpak rule, and a name that only begins with a dot
// has no stem at all.
TEST(DisplayNameStem, UntrimmedFileNameBeforeItsLastDot) {
    // The stem is the lower-cased, untrimmed file name cut at its last dot, after any comma suffix
    // is removed. "archive.tar.gz" keeps "archive.tar".
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"c:/tools/notes", "notes"},
             {"C:\\Tools\\NOTES.EXE,2", "notes"},
             {"c:/tools/archive.tar.gz", "archive.tar"},
             {"c:/tools/ Spaced .exe", " spaced "},
             {"/app/exports/bin/org.example.Notes", "org.example"},
             {"c:/tools/.hidden", ""},
             {"c:/tools/", ""},
             {"", ""},
         }) {
        EXPECT_EQ(display_name_stem(c.in), c.out) << c.in;
    }
}

// A given name wins once trimmed, unless it is blank. Otherwise the file stem is used. Here
// ".hidden" stays whole, trailing separators and "." are skipped, and "..", bare drives and the
// root fall back to "App".
TEST(ManualAppDisplayName, GivenNameElseFileStemElseApp) {
    struct Case {
        std::string_view path;
        std::string_view given;
        std::string_view out;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/apps/foo.exe", "  My Foo  ", "My Foo"},
             {"/apps/foo.exe", " \t", "foo"},
             {"c:\\tools\\archive.tar.gz", "", "archive.tar"},
             {"c:/tools/.hidden", "", ".hidden"},
             {"c:/tools/app/", "", "app"},
             {"c:/tools/app/./", "", "app"},
             {"c:/tools/..", "", "App"},
             {"c:", "", "App"},
             {"c:\\", "", "App"},
             {"/", "", "App"},
             {"notes", "", "notes"},
         }) {
        EXPECT_EQ(manual_app_display_name(c.path, c.given), c.out) << c.path;
    }
}

class TrackedAppForKeyTest : public test::DbTest {
  protected:
    // Returns the new app's id, or -1 after recording the failure.
    int64_t add(const std::string& bundle_id, const std::string& name) {
        auto guard = db_->lock();
        auto app = db::add_manual_app(*guard, bundle_id, name);
        EXPECT_TRUE(app.has_value()) << app.error().display();
        return app ? app->id : -1;
    }

    // The app found for `key` and how; none as {-1, Exact}.
    std::pair<int64_t, TrackedMatch> found(std::string_view key) {
        auto guard = db_->lock();
        auto app = tracked_app_for_key(*guard, key);
        EXPECT_TRUE(app.has_value()) << app.error().display();
        if (!app || !*app) return {-1, TrackedMatch::Exact};
        return {(*app)->app.id, (*app)->match};
    }
};

TEST_F(TrackedAppForKeyTest, OwnRowThenFileNameThenDisplayName) {
    int64_t notes = add("c:/a/notes-app.exe", "Notes");
    int64_t archive = add("c:/a/arc.exe", "archive.tar");
    int64_t tool = add("c:\\apps\\tool.exe,3", "Tool");
    // This app has an empty display name, so only an empty stem could match it, and the not-found
    // rows below expect that no match is made.
    add("/opt/x/.hidden", "");

    struct Case {
        std::string_view key;
        int64_t id;
        TrackedMatch match;
    };
    // Expected order: the exact stored key, then the whole file name (tool's ",3" and the key's
    // ",0" both dropped), then the key's stem against the display name. "notes" matches the stored
    // name "Notes" despite case.
    for (const Case& c : std::initializer_list<Case>{
             {"c:/a/notes-app.exe", notes, TrackedMatch::Exact},
             {"d:/b/notes-app.exe", notes, TrackedMatch::ExeName},
             {"/opt/tool.exe", tool, TrackedMatch::ExeName},
             {"/opt/tool.exe,0", tool, TrackedMatch::ExeName},
             {"c:/tools/notes", notes, TrackedMatch::DisplayName},
             {"c:\\tools\\notes.exe,2", notes, TrackedMatch::DisplayName},
             {"c:/tools/archive.tar.gz", archive, TrackedMatch::DisplayName},
             // The file name must be whole: app.exe is not notes-app.exe.
             {"c:/tools/app.exe", -1, TrackedMatch::Exact},
             // No stem: the stored app with an empty name is not found by it.
             {"c:/tools/.hidden2", -1, TrackedMatch::Exact},
             {"c:/tools/", -1, TrackedMatch::Exact},
         }) {
        auto [id, match] = found(c.key);
        EXPECT_EQ(id, c.id) << c.key;
        EXPECT_EQ(match, c.match) << c.key;
    }
}

}  // namespace
}  // namespace quorvel::domain
