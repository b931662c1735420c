/*
 * Tests domain::scan_installed_apps and its helpers on a ListedPrograms list filled by hand.
 * Entries with blank names, or names matching update, runtime or driver patterns, are dropped, and
 * an entry needs an existing location or icon. Survivors are grouped by name_key, keeping the best
 * install_score, given a kind by kind_of, and sorted by lower-cased name bytes. The fixture
 * creates a real folder holding app.exe and app.ico so the existence checks find something.
 * names() runs a fresh scan each time it is called.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "domain/installed_apps/installed_apps.h"
#include "platform/installed_programs.h"
#include "support/temp_dir.h"

namespace quorvel::domain {
namespace {

namespace fs = std::filesystem;
using platform::InstalledProgram;
using platform::ListedPrograms;

// A list of installed programs whose paths are real: `dir` holds a program
// folder with an ".exe" and an ".ico" in it.
class ScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = (dir_.path() / "App Folder").string();
        fs::create_directories(folder_);
        exe_ = folder_ + "/app.exe";
        ico_ = folder_ + "/app.ico";
        std::ofstream(exe_) << "x";
        std::ofstream(ico_) << "x";
    }

    // The parameters come in the order name, location, icon, publisher, but InstalledProgram takes
    // name, publisher, location, icon, so the call reorders them.
    void add(const std::string& name, const std::string& location, const std::string& icon = "",
             const std::string& publisher = "") {
        installed_.add(InstalledProgram{name, publisher, location, icon});
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& app : scan_installed_apps(installed_)) out.push_back(app.display_name);
        return out;
    }

    test::TempDir dir_;
    std::string folder_, exe_, ico_;
    ListedPrograms installed_;
};

TEST_F(ScanTest, AnswersTheProgramsTextsAsJson) {
    // An empty list scans to an empty answer.
    EXPECT_TRUE(scan_installed_apps(installed_).empty());
    add(" Editor ", folder_, exe_, "Acme");
    add("Bare", folder_);
    auto apps = scan_installed_apps(installed_);
    ASSERT_EQ(apps.size(), 2u);
    // Sorted on the untrimmed name: " editor " comes before "bare".
    EXPECT_EQ(dump_json(to_json(apps[0])), dump_json(Json{{"display_name", " Editor "},
                                                          {"publisher", "Acme"},
                                                          {"install_location", folder_},
                                                          {"display_icon", exe_},
                                                          {"kind", "app"}}));
    // Missing values are empty texts, never null.
    EXPECT_EQ(dump_json(to_json(apps[1])), dump_json(Json{{"display_name", "Bare"},
                                                          {"publisher", ""},
                                                          {"install_location", folder_},
                                                          {"display_icon", ""},
                                                          {"kind", "app"}}));
}

TEST_F(ScanTest, NameMustHaveSomethingInIt) {
    add("", folder_);
    add(" \t\u3000", folder_);  // U+3000 is white space too
    add("Named", folder_);
    // Empty names and names made only of white space, including the ideographic space, are
    // dropped.
    EXPECT_EQ(names(), std::vector<std::string>{"Named"});
}

TEST(InstalledAppNames, DropsUpdatesRuntimesAndDrivers) {
    struct Case {
        std::string name;
        bool dropped;
    };
    const Case cases[] = {
        {"KB5034441", true},
        {"KB5034441 for x64", true},
        {"kb5034441", false},  // the hotfix test minds case
        {"KB", false},
        {"KBx123", false},
        {"Update for Microsoft Office", true},
        {"update for microsoft office", false},
        {"2024-01 Security Update", true},
        {"Hotfix 3", true},
        {"Office Service Pack 2", true},
        {"Microsoft Edge WebView2 Runtime", true},
        {"Microsoft Visual C++ 2015-2022 Redistributable (x64)", true},
        {"NVIDIA GRAPHICS DRIVER 551.23", true},  // lower-cased before the runtime test
        {"Microsoft OneDrive (x64)", true},
        {"Microsoft OneDrive", false},
        {"Mozilla Firefox Update Service", true},
        {"Mozilla Firefox", false},
        {"Realtek Bluetooth Filter", true},
        {"Intel Graphics Command Center", true},
        {"Notepad++", false},
    };
    // The hotfix pattern needs upper-case KB followed by digits, and phrases such as Update for
    // also mind case, while runtime and driver words are matched on the lower-cased name. Some
    // names drop only with a suffix such as (x64) or Update Service and stay without it.
    for (const auto& c : cases) EXPECT_EQ(is_dropped_name(c.name), c.dropped) << c.name;
}

TEST_F(ScanTest, DroppedNamesStayOutOfTheAnswer) {
    add("KB5034441", folder_);
    add("kb5034441", folder_);
    add("Microsoft Edge WebView2 Runtime", folder_);
    add("Security Update for Office", folder_);
    add("Keep Me", folder_);
    // The lower-case kb name survives the hotfix test, and the sort places it before Keep Me.
    EXPECT_EQ(names(), (std::vector<std::string>{"kb5034441", "Keep Me"}));
}

TEST_F(ScanTest, KeepsOnlyEntriesWhoseLocationOrIconExists) {
    fs::create_symlink(exe_, dir_.path() / "link.exe");
    // The link to the real exe counts as existing and the dangling one does not, so the existence
    // test follows links.
    fs::create_symlink(dir_.path() / "nowhere.exe", dir_.path() / "dangling.exe");
    std::string gone = (dir_.path() / "gone").string();
    add("Both Empty", "", "");
    add("Icon Only", "", exe_);
    add("Location Only", folder_, "");
    // Neither the gone folder nor its app.exe is ever created.
    add("Gone", gone, gone + "/app.exe");
    // Untrimmed in the answer, trimmed for the test.
    add("Spaced", " " + folder_ + " ", "");
    add("Spaced Icon", "", "  " + exe_ + "\t");
    add("Link", "", (dir_.path() / "link.exe").string());
    add("Dangling", "", (dir_.path() / "dangling.exe").string());
    // Both Empty, Gone and Dangling are dropped, and the padded paths pass because they are
    // trimmed before the check.
    EXPECT_EQ(names(), (std::vector<std::string>{"Icon Only", "Link", "Location Only", "Spaced",
                                                 "Spaced Icon"}));
}

TEST(InstalledAppKinds, FirstMatchingGroupDecides) {
    struct Case {
        std::string name;
        InstalledAppKind kind;
    };
    const Case cases[] = {
        {"Docker CONTAINER Tools", InstalledAppKind::Service},
        {"Vendor Driver SDK", InstalledAppKind::Driver},  // drivers are tried first
        {"NVIDIA nvcpl helper", InstalledAppKind::Driver},
        {"Game Backend", InstalledAppKind::Service},
        {"Telemetry Agent", InstalledAppKind::Service},
        {"Cloud SDK", InstalledAppKind::Sdk},
        {"NVIDIA FrameView", InstalledAppKind::Sdk},
        {"Launcher Installer", InstalledAppKind::System},
        {"NVIDIA PhysX System Software", InstalledAppKind::System},
        {"Plain Editor", InstalledAppKind::App},
    };
    // Matching ignores case (CONTAINER), and a name that matches no group is an App.
    for (const auto& c : cases) {
        EXPECT_EQ(installed_app_kind_text(kind_of(c.name)), installed_app_kind_text(c.kind))
            << c.name;
    }
}

TEST_F(ScanTest, KindTravelsWithTheEntry) {
    add("Container Runtime Host", folder_);
    add("Editor", folder_);
    auto apps = scan_installed_apps(installed_);
    ASSERT_EQ(apps.size(), 2u);
    // Container Runtime Host sorts before Editor, so the first entry carries the service kind.
    EXPECT_EQ(dump_json(to_json(apps[0])["kind"]), "\"service\"");
    EXPECT_EQ(dump_json(to_json(apps[1])["kind"]), "\"app\"");
}

TEST(InstalledAppScore, RewardsTheProgramFolderAndItsExecutable) {
    struct Case {
        std::string location;
        std::string icon;
        int32_t score;
    };
    const Case cases[] = {
        {"C:\\Program Files\\App\\", "C:\\Program Files\\App\\app.exe", 1200},
        {"C:\\Program Files (x86)\\App\\", "C:\\Program Files (x86)\\App\\app.ico", 400},
        // The location is scored untrimmed: a leading space loses the folder's points.
        {" C:\\Program Files\\App\\", "C:\\Program Files\\App\\app.exe", 200},
        {"C:\\Users\\me\\AppData\\Local\\App", "", 100},
        {"D:\\Games\\AppData\\x", "", 100},
        {"D:\\Tools", "", 0},
        // Quotes stay on the icon path, so it does not end in ".exe".
        {"", "\"C:\\Program Files\\App\\app.exe\"", 0},
        // The icon path is trimmed before the ending is looked at.
        {"c:\\program files\\x\\", "  C:\\Program Files\\X\\X.EXE  ", 1200},
        {"C:\\ProgramData\\Package Cache\\{id}\\",
         "C:\\ProgramData\\Package Cache\\{id}\\setup.exe", -200},
        {"C:\\Program Files\\App\\", "C:\\Program Files\\App\\uninstall.exe", 1150},
        // "uninstall" in both counts once.
        {"C:\\Program Files\\Uninstall Helper\\", "C:\\Program Files\\Uninstall Helper\\u.exe",
         1150},
        // Paths as Linux has them earn only what their endings give.
        {"/usr/bin", "/usr/bin/editor", 0},
        {"/opt/tool", "/opt/tool/tool.exe", 200},
    };
    for (const auto& c : cases) {
        // 1200 is the Program Files folder's 1000 plus 200 for an icon ending in .exe; the
        // leading-space case keeps only the 200. Matching ignores case, and uninstall in either
        // path takes off 50 once, giving 1150.
        EXPECT_EQ(install_score(c.location, c.icon), c.score) << c.location << " | " << c.icon;
    }
}

TEST(InstalledAppNameKey, LowerCasesAndCollapsesWhiteSpace) {
    EXPECT_EQ(name_key("  Foo \t  BAR  "), "foo bar");
    EXPECT_EQ(name_key("Foo\u00A0Bar"), "foo bar");  // no-break space is white space
    // Non-ASCII capitals are lower-cased too, and empty input stays empty.
    EXPECT_EQ(name_key("ÄPFEL Saft"), "äpfel saft");
    EXPECT_EQ(name_key(""), "");
}

TEST_F(ScanTest, OneEntryPerNameKeyTheBestScoreWinning) {
    // Folder names with a backslash are legal here, so the score's Windows
    // texts can sit in real paths.
    std::string users = (dir_.path() / "Users\\me").string();
    fs::create_directories(users);
    add("Foo Bar", folder_, "", "first");
    // Both names key to foo bar; the Users\me folder and the .exe icon give this entry 300 against
    // the first's 0, so it replaces the first.
    add("foo   BAR", users, exe_, "second");
    // Equal scores under one key: the program met first stays.
    add("Tie App", folder_, "", "first");
    add("tie  app", folder_, "", "second");
    add("TIE APP", folder_, "", "third");
    // A lower score never replaces.
    add("Low", folder_, exe_, "first");
    // The .ico icon scores below the .exe one, so the first Low stays.
    add("low", folder_, ico_, "second");

    auto apps = scan_installed_apps(installed_);
    ASSERT_EQ(apps.size(), 3u);
    // The answer carries the kept entry's own name as written, while sorting uses the lower-cased
    // form.
    EXPECT_EQ(apps[0].display_name, "foo   BAR");
    EXPECT_EQ(apps[0].publisher, "second");  // 300 beats 0
    EXPECT_EQ(apps[1].display_name, "Low");
    EXPECT_EQ(apps[1].publisher, "first");
    EXPECT_EQ(apps[2].display_name, "Tie App");
    EXPECT_EQ(apps[2].publisher, "first");
}

TEST_F(ScanTest, SortsByLowerCasedNameBytes) {
    for (std::string name : {"banana", "Zeta", "Éclair", "apple pie", "Apple", "B", "a"}) {
        add(name, folder_);
    }
    // Lower-cased bytes put a prefix before its longer names (a, apple, apple pie), and É, whose
    // UTF-8 bytes lie above every ASCII letter, sorts after Zeta.
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "Apple", "apple pie", "B", "banana", "Zeta",
                                                 "Éclair"}));
}

}  // namespace
}  // namespace quorvel::domain
