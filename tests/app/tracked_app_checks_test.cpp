/*
 * Tests the tracked-app maintenance pass. heal_tracked_apps gives one HealOutcome per app with a
 * limit above zero: it keeps apps with recent usage_records, and for the others it tries to move
 * bundle_id to a program seen in foreground_usage since the cutoff. It also reports duplicates or
 * not_found. find_stale_apps lists apps that a FileProbe reports as gone. TableKinship stands in
 * for the system's shared folders and desktop entries. Every test seeds apps through upsert_app
 * and usage with raw SQL under a fake clock at 2024-06-15 noon UTC.
 */
#include "app/tracked_app_checks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "db/repo/apps.h"
#include "support/clock.h"
#include "support/db_fixture.h"
#include "support/fake_file_probe.h"
#include "support/log_capture.h"

namespace quorvel::app {
namespace {

using platform::PathState;

// What the system would say of programs, as a table.
class TableKinship final : public ProgramKinship {
  public:
    bool is_shared_folder(std::string_view folder) override {
        return shared.count(std::string(folder)) != 0;
    }
    // A program missing from the table has no desktop entries.
    std::vector<ProgramEntryName> entries_of(std::string_view program) override {
        auto it = entries.find(std::string(program));
        return it == entries.end() ? std::vector<ProgramEntryName>{} : it->second;
    }

    std::set<std::string> shared;
    std::map<std::string, std::vector<ProgramEntryName>> entries;
};

class TrackedAppChecksTest : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        clock_.set("2024-06-15T12:00:00Z");  // the cutoff is 2024-05-16
    }

    // Upserts with the category "other" and a default limit of 60 minutes. On failure it records a
    // test failure and returns -1.
    int64_t app(const std::string& bundle_id, const std::string& name,
                std::optional<int64_t> limit = 60) {
        auto guard = db_->lock();
        auto r = db::upsert_app(*guard, bundle_id, name, "other", limit);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r ? r->id : -1;
    }

    void seen(const std::string& bundle_id, const std::string& date) {
        // Marks the path as seen in foreground use on the date. These rows are the candidates that
        // healing can move to.
        exec("INSERT INTO foreground_usage VALUES ('" + bundle_id + "', 'x', '" + date + "', 100)");
    }

    std::vector<HealOutcome> heal() {
        auto guard = db_->lock();
        // An error fails the test and gives an empty list, so later size checks fail too.
        auto r = heal_tracked_apps(*guard, kinship_);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(std::vector<HealOutcome>{});
    }

    std::string bundle_of(int64_t id) {
        auto guard = db_->lock();
        auto r = db::get_app_by_id(*guard, id);
        return r && *r ? (*r)->bundle_id : "<none>";
    }

    test::ScopedTz tz_{"UTC0"};
    test::FakeClock clock_;
    TableKinship kinship_;
};

TEST_F(TrackedAppChecksTest, UsageOnTheCutoffDayIsRecent) {
    int64_t on_cutoff = app("c:/apps/a/a.exe", "A");
    int64_t before = app("c:/apps/b/b.exe", "B");
    app("c:/apps/c/c.exe", "C", std::nullopt);
    app("c:/apps/d/d.exe", "D", 0);
    // Usage on 2024-05-16 is recent, so the cutoff day is inclusive. The day before is not.
    exec(
        fmt::format("INSERT INTO usage_records VALUES ({}, '2024-05-16', 5), "
                    "({}, '2024-05-15', 5)",
                    on_cutoff, before));
    auto outcomes = heal();
    // C has no limit and D has a limit of 0, so neither gets an outcome.
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0],
              (HealOutcome{on_cutoff, "A", "c:/apps/a/a.exe", "already_good", std::nullopt, {}}));
    EXPECT_EQ(outcomes[1].app_id, before);
    EXPECT_EQ(outcomes[1].kind, "not_found");
}

TEST_F(TrackedAppChecksTest, SameFolderRuleFollowsANewVersion) {
    int64_t id = app("c:/apps/tool/tool-1.2.exe", "Tool");
    seen("c:/apps/tool/tool-1.2.exe", "2024-06-14");
    seen("c:/apps/other/tool-1.4.exe", "2024-06-14");
    seen("c:/apps/tool/tool-1.3.exe", "2024-06-10");
    seen("c:/apps/tool/tool-1.1.exe", "2024-05-01");  // before the cutoff
    // The app has no usage_records, so it is unused. Its own path is skipped because "Tool" is not
    // its stem, tool-1.4 lies in another folder and tool-1.1 predates the cutoff. That leaves
    // tool-1.3.
    auto outcomes = heal();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, "healed");
    EXPECT_EQ(outcomes[0].bundle_id, "c:/apps/tool/tool-1.2.exe");
    EXPECT_EQ(outcomes[0].new_bundle_id, "c:/apps/tool/tool-1.3.exe");
    EXPECT_EQ(bundle_of(id), "c:/apps/tool/tool-1.3.exe");
}

TEST_F(TrackedAppChecksTest, OwnPathHealsOnlyThroughTheDisplayName) {
    // The stem tool-1.2 equals the display name ignoring case, so the app is healed to its own
    // path. After renaming it to "Tool", nothing qualifies.
    int64_t named = app("c:/apps/tool/tool-1.2.exe", "Tool-1.2");
    seen("c:/apps/tool/tool-1.2.exe", "2024-06-14");
    auto outcomes = heal();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, "healed");
    EXPECT_EQ(outcomes[0].new_bundle_id, "c:/apps/tool/tool-1.2.exe");

    exec(fmt::format("UPDATE apps SET display_name = 'Tool' WHERE id = {}", named));
    outcomes = heal();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, "not_found");
}

TEST_F(TrackedAppChecksTest, DisplayNameRuleFindsAProgramInAnotherFolder) {
    // The padded name matches the stem of "d:/new/player.exe,0" once the ",0" suffix is set aside,
    // even across folders.
    int64_t id = app("c:/old/mediaplayer.exe", " Player ");
    seen("d:/new/player.exe,0", "2024-06-01");
    auto outcomes = heal();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, "healed");
    EXPECT_EQ(bundle_of(id), "d:/new/player.exe,0");
}

// A limit moves only to a program that is plainly the same one: a neighbour in
// a folder that many programs share is a stranger, however recently it ran.
TEST_F(TrackedAppChecksTest, HealFollowsOnlyTheSameProgram) {
    // Programs beside one another in these folders are not taken as the same program.
    kinship_.shared = {"/usr/bin", "/usr/local/bin", "/var/lib/flatpak/exports/bin",
                       "/home/u/.local/bin"};
    struct Seen {
        std::string path;
        std::string date;
    };
    struct Case {
        const char* what;
        std::string bundle_id;
        std::string name;
        std::vector<Seen> seen;
        std::map<std::string, std::vector<ProgramEntryName>> entries;
        std::optional<std::string> healed_to;  // none: it stays
        // Healed: why, logged after the heal; else the line that says what was passed over.
        std::string why;
    };
    // The cases show that only matching evidence heals an app: the same file name in another
    // folder, a desktop entry file matched ignoring case, a window class matched ignoring case,
    // the display name as the file name, or a neighbour in a folder that is not shared. Mere
    // recency never heals one.
    const Case cases[] = {
        {"unused beside recently used neighbours in /usr/bin",
         "/usr/bin/gtk3-demo",
         "GTK+ Demo",
         {{"/usr/bin/foot", "2024-06-14"},
          {"/usr/bin/xterm", "2024-06-13"},
          {"/usr/bin/gtk3-widget-factory", "2024-06-12"}},
         {},
         std::nullopt,
         "passed over 3 program(s) beside it in the shared folder /usr/bin, the latest "
         "'/usr/bin/foot'"},
        {"moved to a new folder under the same name, over a newer neighbour",
         "/opt/tool-1/tool",
         "Tool",
         {{"/opt/tool-1/helper", "2024-06-14"}, {"/opt/tool-2/tool", "2024-06-10"}},
         {},
         "/opt/tool-2/tool",
         "same file name in another folder"},
        {"the same name from one shared folder to another",
         "/usr/bin/editor",
         "Text Editor",
         {{"/usr/bin/vim", "2024-06-14"}, {"/usr/local/bin/editor", "2024-06-01"}},
         {},
         "/usr/local/bin/editor",
         "same file name in another folder"},
        {"the same desktop entry under another name",
         "/home/u/apps/foo-1.2/foo-bin",
         "Foo",
         {{"/usr/bin/xterm", "2024-06-14"}, {"/home/u/apps/foo-1.3/foo", "2024-06-11"}},
         {{"/home/u/apps/foo-1.2/foo-bin", {{"foo.desktop", ""}}},
          {"/home/u/apps/foo-1.3/foo", {{"Foo.desktop", "FooWindow"}}},
          {"/usr/bin/xterm", {{"xterm.desktop", "XTerm"}}}},
         "/home/u/apps/foo-1.3/foo",
         "same desktop entry foo.desktop"},
        {"the same window class, from a package to its Flatpak",
         "/usr/bin/gimp-2.10",
         "GNU Image Manipulation Program",
         {{"/usr/bin/foot", "2024-06-14"},
          {"/var/lib/flatpak/exports/bin/org.gimp.gimp", "2024-06-12"}},
         {{"/usr/bin/gimp-2.10", {{"gimp.desktop", "gimp-2.10"}}},
          {"/usr/bin/foot", {{"foot.desktop", "foot"}}},
          {"/var/lib/flatpak/exports/bin/org.gimp.gimp", {{"org.gimp.GIMP.desktop", "GIMP-2.10"}}}},
         "/var/lib/flatpak/exports/bin/org.gimp.gimp",
         "same window class gimp-2.10 in their desktop entries"},
        {"a new version in a folder of its own",
         "/opt/tool/tool-1.2",
         "Tool",
         {{"/opt/tool/tool-1.3", "2024-06-10"}},
         {},
         "/opt/tool/tool-1.3",
         "beside it in its own folder /opt/tool"},
        {"Flatpak apps side by side",
         "/var/lib/flatpak/exports/bin/org.a.app",
         "App A",
         {{"/var/lib/flatpak/exports/bin/org.b.app", "2024-06-14"}},
         {},
         std::nullopt,
         "passed over 1 program(s) beside it in the shared folder /var/lib/flatpak/exports/bin, "
         "the latest '/var/lib/flatpak/exports/bin/org.b.app'"},
        {"the user's own program folder",
         "/home/u/.local/bin/tool",
         "Tool",
         {{"/home/u/.local/bin/other", "2024-06-14"}},
         {},
         std::nullopt,
         "passed over 1 program(s) beside it in the shared folder /home/u/.local/bin, the latest "
         "'/home/u/.local/bin/other'"},
        {"a file named after the app, even beside it in a shared folder",
         "/usr/bin/oldplayer",
         "Player",
         {{"/usr/bin/foot", "2024-06-14"}, {"/usr/bin/player", "2024-06-12"}},
         {},
         "/usr/bin/player",
         "the program's file name is its display name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tables are cleared and the entries replaced, so each case starts alone.
        exec("DELETE FROM apps; DELETE FROM foreground_usage");
        kinship_.entries = c.entries;
        int64_t id = app(c.bundle_id, c.name);
        for (const Seen& s : c.seen) seen(s.path, s.date);
        // Created after the setup, so only lines logged by the heal are captured.
        test::LogCapture log;

        auto outcomes = heal();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].new_bundle_id, c.healed_to);
        EXPECT_EQ(bundle_of(id), c.healed_to.value_or(c.bundle_id));
        std::vector<std::string> lines = log.lines();
        if (!c.healed_to) {
            EXPECT_NE(outcomes[0].kind, "healed");
            EXPECT_TRUE(log.contains(
                fmt::format("info [heal] tracked app id={} ({}): {}", id, c.name, c.why)))
                << ::testing::PrintToString(lines);
            continue;
        }
        EXPECT_EQ(outcomes[0].kind, "healed");
        std::string healed =
            fmt::format("info healed tracked app id={} ({}): bundle_id '{}' → '{}'", id, c.name,
                        c.bundle_id, *c.healed_to);
        auto at = std::find(lines.begin(), lines.end(), healed);
        ASSERT_NE(at, lines.end()) << ::testing::PrintToString(lines);
        ASSERT_NE(at + 1, lines.end());
        // The reason must be logged on the line right after the heal line.
        EXPECT_EQ(*(at + 1), fmt::format("info [heal] id={}: {}", id, c.why));
    }
}

// A path that another app already has would fail the UNIQUE constraint and end
// the pass at every start; it is passed over instead.
TEST_F(TrackedAppChecksTest, CandidatesThatAreAnotherAppsPathArePassedOver) {
    // tool-1.4 is the newest candidate but belongs to another app, so the app moves to tool-1.3.
    // Player's only candidate is taken by "Player too", so that app is reported as duplicate and
    // left unchanged.
    int64_t old_tool = app("c:/apps/tool/tool-1.2.exe", "Tool");
    app("c:/apps/tool/tool-1.4.exe", "Tool 1.4", std::nullopt);
    int64_t player = app("c:/old/player-old.exe", "Player");
    app("d:/new/player.exe", "Player too", std::nullopt);
    seen("c:/apps/tool/tool-1.4.exe", "2024-06-14");
    seen("c:/apps/tool/tool-1.3.exe", "2024-06-10");
    seen("d:/new/player.exe", "2024-06-14");

    auto outcomes = heal();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].kind, "healed");
    EXPECT_EQ(bundle_of(old_tool), "c:/apps/tool/tool-1.3.exe");
    EXPECT_EQ(outcomes[1].app_id, player);
    EXPECT_EQ(outcomes[1].kind, "duplicate");
    EXPECT_EQ(bundle_of(player), "c:/old/player-old.exe");
}

TEST_F(TrackedAppChecksTest, SimilarNamesAreReportedAsDuplicates) {
    int64_t studio = app("c:/a/studio.exe", "Photo Studio");
    int64_t photo = app("c:/b/photo.exe", "Photo", std::nullopt);
    int64_t viewer = app("c:/c/viewer.exe", "Photo Viewer", std::nullopt);
    app("c:/d/other.exe", "Other", std::nullopt);
    int64_t blank = app("c:/e/blank.exe", "  ");
    int64_t wildcard = app("c:/f/w.exe", "50%_off");
    app("c:/g/x.exe", "50xxoff", std::nullopt);

    // Only the four apps with a limit can get outcomes. "Other" has no outcome line at all.
    // "Photo" and "Photo Viewer" are listed as duplicates of "Photo Studio". The blank name gets
    // none. "50%_off" does not match "50xxoff", so % and _ are not treated as wildcards.
    auto outcomes = heal();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].app_id, studio);
    EXPECT_EQ(outcomes[0].kind, "duplicate");
    EXPECT_EQ(outcomes[0].duplicate_ids, (std::vector<int64_t>{photo, viewer}));
    EXPECT_EQ(outcomes[1].app_id, blank);
    EXPECT_EQ(outcomes[1].kind, "not_found");
    EXPECT_EQ(outcomes[2].app_id, wildcard);
    EXPECT_EQ(outcomes[2].kind, "not_found");
    EXPECT_TRUE(outcomes[2].duplicate_ids.empty());
}

TEST_F(TrackedAppChecksTest, StaleAppsAreOnlyThoseDefinitelyGone) {
    int64_t gone = app("c:/gone/app.exe,0", "Gone");
    app("notepad.exe", "Notepad");
    app("c:/here/app.exe", "Here");
    app("\\\\share\\tools\\tool.exe", "On a share");
    app("c:/x/comma.exe,", "Comma");
    test::FakeFileProbe probe(PathState::Exists);
    probe.set("c:/gone/app.exe", PathState::NotFound);
    probe.set("\\\\share\\tools\\tool.exe", PathState::Unknown, "network path not found");
    probe.set("c:/x/comma.exe,", PathState::NotFound);

    auto guard = db_->lock();
    auto stale = find_stale_apps(*guard, probe);
    ASSERT_TRUE(stale.has_value());
    ASSERT_EQ(stale->size(), 2u);
    EXPECT_EQ((*stale)[0], (StaleApp{gone, "Gone", "c:/gone/app.exe,0", 60}));
    EXPECT_EQ((*stale)[1].display_name, "Comma");
    // notepad.exe is never probed, and the ",0" suffix is dropped before probing while a bare
    // trailing comma is kept. The share comes back Unknown, so it is not listed as stale.
    EXPECT_EQ(probe.asked,
              (std::vector<std::string>{"c:/gone/app.exe", "c:/here/app.exe",
                                        "\\\\share\\tools\\tool.exe", "c:/x/comma.exe,"}));
}

TEST_F(TrackedAppChecksTest, LinuxProbeTellsGoneFromUnknown) {
    std::string file = dir_.file("present.exe");
    std::ofstream(file) << "x";
    auto made = platform::make_file_probe();
    platform::FileProbe& probe = *made;
    EXPECT_EQ(probe.probe(file).state, PathState::Exists);
    EXPECT_EQ(probe.probe(dir_.file("missing.exe")).state, PathState::NotFound);
    // A path through a regular file and drive-letter paths both count as definitely absent.
    EXPECT_EQ(probe.probe(file + "/inside.exe").state, PathState::NotFound);
    EXPECT_EQ(probe.probe("c:\\windows\\notepad.exe").state, PathState::NotFound);
    EXPECT_EQ(probe.probe("C:/Windows/notepad.exe").state, PathState::NotFound);
    auto too_long = probe.probe(dir_.file(std::string(300, 'a')));
    // A 300-character name is too long for the filesystem, which is neither answer, so the state
    // is Unknown and a detail is given.
    EXPECT_EQ(too_long.state, PathState::Unknown);
    EXPECT_FALSE(too_long.detail.empty());
}

}  // namespace
}  // namespace quorvel::app
