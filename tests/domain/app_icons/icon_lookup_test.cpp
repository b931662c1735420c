#include "domain/app_icons/icon_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "domain/app_icons/fake_icon_drawer.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::domain {
namespace {

namespace fs = std::filesystem;
using test::FakeIconDrawer;

TEST(CleanExeValueTest, KeepsOnlyExecutablePaths) {
    struct Case {
        std::string_view text;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"C:\\Windows\\notepad.exe", "C:\\Windows\\notepad.exe"},
        {"  \"C:\\Program Files\\App\\app.exe\"  ", "C:\\Program Files\\App\\app.exe"},
        {"\" C:\\App\\app.exe ,0\"", "C:\\App\\app.exe"},
        {"C:\\App\\app.exe,0", "C:\\App\\app.exe"},
        {"C:\\App\\app.exe , 12", std::nullopt},  // a blank is no digit: nothing is cut
        {"C:\\App\\app.exe,12 ", "C:\\App\\app.exe"},
        {"C:\\App\\app.exe,-1", std::nullopt},
        {"C:\\App\\app.exe,", std::nullopt},
        {"\"C:\\App\\app.exe\",0", std::nullopt},  // the quotes do not enclose the whole text
        {"C:\\App\\APP.EXE", "C:\\App\\APP.EXE"},
        {"C:\\a,b\\c.Exe", "C:\\a,b\\c.Exe"},
        {"%ProgramFiles%\\App\\app.exe", "%ProgramFiles%\\App\\app.exe"},
        {"notepad", std::nullopt},
        {"C:\\App\\app.exe.lnk", std::nullopt},
        {"", std::nullopt},
        {"\"\"", std::nullopt},
        {"\"  \"", std::nullopt},
        {"\"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_exe_value(c.text), c.path) << "[" << c.text << "]";
}

TEST(PushIconCandidateTest, KeepsEightDistinctPathsInOfferOrder) {
    std::vector<std::string> list;
    EXPECT_TRUE(push_icon_candidate(list, "C:\\Äpp\\one.exe"));
    // Equal in Unicode lower case: already there, and still room.
    EXPECT_TRUE(push_icon_candidate(list, "c:\\äPP\\ONE.exe"));
    EXPECT_EQ(list, std::vector<std::string>{"C:\\Äpp\\one.exe"});
    for (int i = 2; i <= 8; ++i) {
        EXPECT_TRUE(push_icon_candidate(list, "p" + std::to_string(i) + ".exe"));
    }
    ASSERT_EQ(list.size(), kMaxIconCandidates);
    auto before = list;
    EXPECT_FALSE(push_icon_candidate(list, "p9.exe"));
    EXPECT_FALSE(push_icon_candidate(list, "P2.EXE"));  // full wins over "already there"
    EXPECT_EQ(list, before);
    EXPECT_EQ(list[1], "p2.exe");
}

class FolderTest : public ::testing::Test {
  protected:
    fs::path touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "MZ";
        return p;
    }
    void fill(const fs::path& folder, int count) {
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) std::ofstream(folder / ("filler" + std::to_string(i)));
    }
    test::TempDir dir_;
};

TEST_F(FolderTest, ListingSpendsTheBudgetAndTellsFoldersWithoutFollowingLinks) {
    fs::path folder = dir_.path() / "root";
    fill(folder, 10);
    fs::create_directories(folder / "Sub");
    fs::create_directories(dir_.path() / "elsewhere");
    fs::create_directory_symlink(dir_.path() / "elsewhere", folder / "Link");

    size_t budget = 100;
    auto all = list_folder_entries(folder.string(), budget);
    EXPECT_EQ(all.size(), 12u);
    EXPECT_EQ(budget, 88u);
    for (const FolderEntry& e : all) {
        EXPECT_EQ(e.path, (folder / e.name).string());
        EXPECT_EQ(e.is_folder, e.name == "Sub") << e.name;
    }

    budget = 4;
    EXPECT_EQ(list_folder_entries(folder.string(), budget).size(), 4u);
    EXPECT_EQ(budget, 0u);
    EXPECT_TRUE(list_folder_entries(folder.string(), budget).empty());

    budget = 5;
    EXPECT_TRUE(list_folder_entries((dir_.path() / "missing").string(), budget).empty());
    EXPECT_EQ(budget, 5u);
}

TEST(FindFileByNamesTest, MatchesFilesOnlyIgnoringCase) {
    std::vector<FolderEntry> entries = {
        {"notepad.exe", "/r/notepad.exe", true},
        {"Readme.txt", "/r/Readme.txt", false},
        {"NOTEPAD.EXE", "/r/NOTEPAD.EXE", false},
        {"notepad", "/r/notepad", false},
    };
    const FolderEntry* hit = find_file_by_names(entries, {"notepad", "notepad.exe"});
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->path, "/r/NOTEPAD.EXE");
    EXPECT_EQ(find_file_by_names(entries, {"calc.exe"}), nullptr);
}

TEST(IconSearchRootsTest, AddsTheUsersAndTheSharedProgramFoldersWhenSet) {
    {
        test::ScopedEnv local("LOCALAPPDATA", "  /home/u/AppData/Local \t");
        test::ScopedEnv data("ProgramData", "/ProgramData");
        EXPECT_EQ(icon_search_roots({"/a", "/b"}),
                  (std::vector<std::string>{"/a", "/b", "/home/u/AppData/Local/Programs",
                                            "/home/u/AppData/Local", "/ProgramData"}));
    }
    {
        test::ScopedEnv local("LOCALAPPDATA", "   ");
        test::ScopedEnv data("ProgramData", nullptr);
        EXPECT_EQ(icon_search_roots({"/a"}), std::vector<std::string>{"/a"});
    }
}

// A name lookup over fixture folders and an in-memory list of installed
// programs. Nothing is cached, so every candidate tried shows in the drawer's calls.
class LookupTest : public FolderTest {
  protected:
    AppIconDeps deps() { return AppIconDeps{drawer_, &installed_, {}, roots_}; }
    std::optional<std::string> lookup(std::string_view input) {
        return lookup_icon_for_basename(deps(), input);
    }
    // An existing file the drawer can draw.
    std::string program(const fs::path& p) {
        std::string path = touch(p).string();
        drawer_.paint(path, {1, 2, 3, 255});
        return path;
    }
    void app_path(const std::string& name, const std::string& path) {
        installed_.add_program_path(name, path);
    }

    fs::path root(int i) { return dir_.path() / ("root" + std::to_string(i)); }

    FakeIconDrawer drawer_;
    platform::ListedPrograms installed_;
    std::vector<std::string> roots_;
};

TEST_F(LookupTest, InputsWithoutAProgramNameFindNothing) {
    roots_ = {root(1).string()};
    touch(root(1) / "Apps" / "x.exe");
    for (std::string_view input :
         {"", "   ", "\"\"", "\" \"", "C:\\Apps\\", "/usr/bin/", ".", "..", "dir/..", "\" . \""}) {
        EXPECT_FALSE(lookup(input).has_value()) << input;
    }
    EXPECT_TRUE(drawer_.calls().empty());
}

TEST_F(LookupTest, AFullPathIsTheFirstCandidateHoweverItIsWritten) {
    std::string exe = program(dir_.path() / "Program Files" / "Tool" / "tool.exe");
    // Another candidate that would also draw, found by the folder search.
    roots_ = {root(1).string()};
    program(root(1) / "tool.exe");
    for (const std::string& input :
         {exe, "\"" + exe + "\"", "  " + exe + "  ", exe + ",0", "\"" + exe + ",0\""}) {
        drawer_.forget_calls();
        EXPECT_TRUE(lookup(input).has_value()) << input;
        EXPECT_EQ(drawer_.calls(), std::vector<std::string>{exe}) << input;
    }
}

TEST_F(LookupTest, AFullPathToNoFileIsNotOffered) {
    std::string exe = (dir_.path() / "nowhere" / "tool.exe").string();
    EXPECT_FALSE(lookup(exe).has_value());
    EXPECT_TRUE(drawer_.calls().empty());
}

TEST_F(LookupTest, ProgramPathsAreAskedForBothNamesInTheirOrder) {
    std::string user_plain = touch(dir_.path() / "u" / "notepad-plain.exe").string();
    std::string machine_plain = touch(dir_.path() / "m" / "notepad-plain.exe").string();
    std::string user_exe = touch(dir_.path() / "u" / "notepad.exe").string();
    std::string doubled = touch(dir_.path() / "u" / "doubled.exe").string();
    app_path("notepad", user_plain);
    app_path("notepad", machine_plain);
    app_path("notepad.exe", user_exe);
    app_path("notepad.exe.exe", doubled);

    // Nothing draws: each candidate is tried twice (after the program paths,
    // then with the whole list).
    EXPECT_FALSE(lookup("notepad").has_value());
    std::vector<std::string> once{user_plain, machine_plain, user_exe};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(drawer_.calls(), twice);

    // A name ending in .exe, in any case, is looked up under that name only.
    drawer_.forget_calls();
    EXPECT_FALSE(lookup("NotePad.EXE").has_value());
    EXPECT_EQ(drawer_.calls(), (std::vector<std::string>{user_exe, user_exe}));
}

TEST_F(LookupTest, AProgramPathThatDrawsEndsTheLookup) {
    // Offered as the system answers it, whatever its ending.
    std::string tool = program(dir_.path() / "opt" / "tool");
    app_path("tool", tool);
    roots_ = {root(1).string()};
    program(root(1) / "tool");
    EXPECT_TRUE(lookup("tool").has_value());
    EXPECT_EQ(drawer_.calls(), std::vector<std::string>{tool});
}

TEST_F(LookupTest, TheSamePathInTwoCasesIsOneCandidate) {
    std::string exe = touch(dir_.path() / "Tool" / "tool.exe").string();
    std::string shouted = (dir_.path() / "TOOL" / "TOOL.EXE").string();
    app_path("tool.exe", exe);
    app_path("tool.exe", shouted);
    EXPECT_FALSE(lookup("tool.exe").has_value());
    EXPECT_EQ(drawer_.calls(), (std::vector<std::string>{exe, exe}));
}

TEST_F(LookupTest, FolderSearchLooksInEachRootAndItsDirectSubfoldersOnly) {
    roots_ = {root(1).string(), root(2).string(), root(3).string(), root(4).string()};
    // root1: two levels down, out of reach.
    program(root(1) / "Vendor" / "App" / "app.exe");
    // root2: one level down, found but draws nothing.
    std::string in_sub = touch(root(2) / "App" / "APP.exe").string();
    // root3: behind a link to a folder, which is not searched.
    program(dir_.path() / "linked" / "app.exe");
    fs::create_directories(root(3));
    fs::create_directory_symlink(dir_.path() / "linked", root(3) / "Linked");
    // root4: in the root itself, and it draws; its subfolder's copy is not needed.
    std::string in_root = program(root(4) / "app");
    program(root(4) / "Sub" / "app.exe");

    EXPECT_TRUE(lookup("app").has_value());
    EXPECT_EQ(drawer_.calls(), (std::vector<std::string>{in_sub, in_root}));
}

TEST_F(LookupTest, EachRootReadsAtMost4000EntriesWithAFreshBudget) {
    roots_ = {root(1).string(), root(2).string()};
    // root1 holds 4001 entries: its listing ends at the 4000th, wherever the
    // program's folder falls in it, and leaves nothing for subfolders.
    fill(root(1), 4000);
    program(root(1) / "App" / "app.exe");
    // root2 starts afresh and finds its copy one level down.
    fill(root(2), 3000);
    std::string second = program(root(2) / "App" / "app.exe");

    EXPECT_TRUE(lookup("app.exe").has_value());
    EXPECT_EQ(drawer_.calls(), std::vector<std::string>{second});
}

TEST_F(LookupTest, AProgramWithinTheBudgetIsFound) {
    roots_ = {root(1).string()};
    fill(root(1), 3990);
    std::string exe = program(root(1) / "App" / "app.exe");
    EXPECT_TRUE(lookup("app.exe").has_value());
    EXPECT_EQ(drawer_.calls(), std::vector<std::string>{exe});
}

// A bare name: four program paths (two for each name) and six search roots
// offer ten candidates; the ninth and tenth never get in.
class CandidateCapTest : public LookupTest {
  protected:
    void SetUp() override {
        for (int i = 1; i <= 6; ++i) {
            roots_.push_back(root(i).string());
            found_.push_back(touch(root(i) / "Tool" / "tool.exe").string());
        }
    }
    // The first `count` of the four program paths.
    void add_program_paths(int count) {
        for (std::string name : {"tool", "tool.exe"}) {
            for (std::string tag : {"first-", "second-"}) {
                if (count-- <= 0) return;
                app_path(name, touch(dir_.path() / (tag + name) / "tool.exe").string());
            }
        }
    }
    std::vector<std::string> found_;  // by root
};

TEST_F(CandidateCapTest, TheNinthCandidateIsNeverTried) {
    add_program_paths(4);
    drawer_.paint(found_[4], {7, 7, 7, 255});  // the ninth
    EXPECT_FALSE(lookup("tool").has_value());
    auto calls = drawer_.calls();
    // Four after the program paths, then the full list of eight.
    EXPECT_EQ(calls.size(), 4u + 8u);
    for (const auto& call : calls) {
        EXPECT_NE(call, found_[4]);
        EXPECT_NE(call, found_[5]);
    }
}

TEST_F(CandidateCapTest, TheEighthCandidateIsTried) {
    // One program path fewer moves the fifth root's find up to eighth place.
    add_program_paths(3);
    drawer_.paint(found_[4], {7, 7, 7, 255});
    EXPECT_TRUE(lookup("tool").has_value());
    EXPECT_EQ(drawer_.calls().back(), found_[4]);
}

TEST_F(LookupTest, LookupAppIconsAnswersOneRowPerName) {
    std::string exe = program(dir_.path() / "Tool" / "tool.exe");
    auto rows = lookup_app_icons(deps(), {exe, "", "ghost", exe});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, exe);
    EXPECT_TRUE(rows[0].data_url.starts_with("data:image/png;base64,"));
    EXPECT_EQ(rows[0].width, 128);
    EXPECT_EQ(rows[0].height, 128);
    for (size_t i : {1u, 2u}) {
        EXPECT_TRUE(rows[i].data_url.empty());
        EXPECT_EQ(rows[i].width, 0);
        EXPECT_EQ(rows[i].height, 0);
    }
    EXPECT_EQ(rows[1].name, "");
    EXPECT_EQ(rows[2].name, "ghost");
    EXPECT_EQ(rows[3].data_url, rows[0].data_url);
}

TEST_F(LookupTest, OneCallLooksUpABoundedNumberOfDistinctNames) {
    // Every name may search the program folders: a page handing over tens of
    // thousands would hold the worker for minutes.
    std::string exe = program(dir_.path() / "Tool" / "tool.exe");
    std::string late = program(dir_.path() / "Late" / "late.exe");
    std::vector<std::string> names{exe};
    for (size_t i = 1; i < kMaxIconLookupNames; ++i) names.push_back("ghost" + std::to_string(i));
    names.push_back(exe);   // a repeat is answered, and counts once
    names.push_back(late);  // the first distinct name past the cap
    names.push_back(exe);

    auto rows = lookup_app_icons(deps(), names);
    ASSERT_EQ(rows.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(rows[i].name, names[i]) << i;
    const size_t cap = kMaxIconLookupNames;
    EXPECT_FALSE(rows[0].data_url.empty());
    EXPECT_EQ(rows[cap].data_url, rows[0].data_url);
    EXPECT_EQ(rows[cap + 2].data_url, rows[0].data_url);
    EXPECT_EQ(rows[cap + 2].width, 128);
    EXPECT_TRUE(rows[cap + 1].data_url.empty());
    EXPECT_EQ(rows[cap + 1].width, 0);
    EXPECT_EQ(rows[cap + 1].height, 0);
    // The repeats were drawn once, the name past the cap never.
    EXPECT_EQ(drawer_.calls(), std::vector<std::string>{exe});
}

}  // namespace
}  // namespace quorvel::domain
