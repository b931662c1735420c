/*
 * Tests the Linux desktop-entry side of the installed-programs list. parse_desktop_entry reads
 * only the [Desktop Entry] group, with its value escapes and flags. split_exec turns an Exec line
 * into arguments, and resolve_program finds, through a PATH-style list, the executable that a
 * command starts. Two fixtures build a real temporary tree; the second adds XDG data folders, runs
 * make_installed_programs over them and passes the result to domain::scan_installed_apps. The
 * environment variables are set through ScopedEnv before make_installed_programs is called in each
 * test.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "domain/installed_apps/installed_apps.h"
#include "platform/installed_programs.h"
#include "platform/linux/desktop_entry.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Creates any missing parent folders first, so an entry under a subfolder such as
// sub/nested.desktop needs one call. The stream is a temporary, so the file is flushed and closed
// at the end of the statement.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The execute bits are what make resolve_program accept the file; a file written by write_file
// alone is rejected, as the data case below shows.
void write_program(const fs::path& path) {
    write_file(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
}

TEST(DesktopEntryParse, ReadsOnlyTheDesktopEntryGroup) {
    auto entry = parse_desktop_entry(
        "# a comment\r\n"
        "Stray=before any group\n"
        "\n"
        "[Desktop Entry]\r\n"
        "Type=Application\r\n"
        "Name[de]=Bearbeiter\n"
        "Name = Editor  \n"
        "  # indented comment\n"
        "Name=Second Name\n"
        "no equals sign here\n"
        "Comment=Edits\\stext\\n\n"
        "Exec=editor %F\n"
        "[Desktop Action new-window]\n"
        "Name=New Window\n"
        "Exec=editor --new\n"
        "[Desktop Entry]\n"
        "Icon=from-a-second-group\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text("Name"), "Editor");  // unlocalised, first one, blanks around '=' gone
    EXPECT_EQ(entry->text("Name[de]"), "Bearbeiter");
    // Both escapes are decoded when the value is read: the escaped s becomes a space and the
    // escaped n a newline.
    EXPECT_EQ(entry->text("Comment"), "Edits text\n");
    EXPECT_EQ(entry->text("Exec"), "editor %F");
    // Stray comes before any group, and Icon sits in a second [Desktop Entry] group that follows
    // another group, so neither is read.
    EXPECT_EQ(entry->text("Stray"), std::nullopt);
    EXPECT_EQ(entry->text("Icon"), std::nullopt);
    EXPECT_EQ(entry->text("name"), std::nullopt);  // keys mind case
    // The five keys are Type, Name[de], Name, Comment and Exec: the second Name, the comment
    // lines, the line without '=' and the action group add nothing.
    EXPECT_EQ(entry->values.size(), 5u);

    // Text whose only group is some other group, or empty text, yields no entry at all.
    EXPECT_FALSE(parse_desktop_entry("Name=x\n[Other Group]\nName=y\n"));
    EXPECT_FALSE(parse_desktop_entry(""));
}

TEST(DesktopEntryParse, FlagsAreTrueOnlyWhenSaidSo) {
    auto entry =
        parse_desktop_entry("[Desktop Entry]\nA=true\nB=false\nC=1\nD=True\nE=yes\nF=true \n");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->flag("A"));
    EXPECT_FALSE(entry->flag("B"));
    // Only the exact words true and 1 count, after trailing blanks are trimmed (F); case matters
    // (D), yes is refused and a missing key reads as false.
    EXPECT_TRUE(entry->flag("C"));
    EXPECT_FALSE(entry->flag("D"));
    EXPECT_FALSE(entry->flag("E"));
    EXPECT_TRUE(entry->flag("F"));
    EXPECT_FALSE(entry->flag("Missing"));
}

TEST(DesktopEntryValues, DecodeTheirEscapes) {
    // Any other escape is left for the Exec quoting rules.
    const std::pair<std::string, std::string> cases[] = {
        {"a\\sb", "a b"},     {"a\\nb", "a\nb"},  {"a\\tb", "a\tb"},
        {"a\\rb", "a\rb"},    {"a\\\\b", "a\\b"}, {"\\\\s", "\\s"},
        {"a\\\"b", "a\\\"b"}, {"end\\", "end\\"}, {"", ""},
    };
    // Decoding runs left to right and never rereads its own output: a doubled backslash before s
    // gives one backslash and a plain s, and a lone backslash at the end is kept.
    for (const auto& [raw, text] : cases) EXPECT_EQ(unescape_desktop_value(raw), text) << raw;
}

TEST(DesktopEntryExec, SplitsArgumentsAndDropsFieldCodes) {
    struct Case {
        std::string exec;
        std::optional<Args> args;
    };
    const Case cases[] = {
        {"editor %U", Args{"editor"}},
        {"  editor   --new-window\t%f  ", Args{"editor", "--new-window"}},
        {"\"/opt/My App/app\" --flag %F", Args{"/opt/My App/app", "--flag"}},
        {"app --file=%f", Args{"app", "--file="}},
        {"app 100%%", Args{"app", "100%"}},
        {"app %i %c %k", Args{"app"}},
        {"\"a\\\"b\" \"c\\$d\" \"e\\`f\" \"g\\\\h\"", Args{"a\"b", "c$d", "e`f", "g\\h"}},
        {"app \"\"", Args{"app", ""}},
        {"pre\"quoted part\"post", Args{"prequoted partpost"}},
        {"\"unclosed", std::nullopt},
        {"", Args{}},
    };
    // Field codes vanish as whole words and are cut from inside a word (--file= stays), a double
    // percent gives one percent, and inside double quotes a backslash escapes a quote, $, a
    // backtick or a backslash. Quoted and unquoted pieces next to each other join into one
    // argument, an unclosed quote gives nullopt and an empty line gives no arguments.
    for (const auto& c : cases) EXPECT_EQ(split_exec(c.exec), c.args) << c.exec;

    // A literal backslash in a quoted argument takes four in the file: the
    // value's escapes are decoded first, then the quoting.
    auto entry = parse_desktop_entry("[Desktop Entry]\nExec=\"/opt/a\\\\\\\\b/app\" %u\n");
    ASSERT_TRUE(entry);
    // The file holds four backslashes; reading the value halves them to two, and split_exec's
    // quoting rule halves them again to the one expected here.
    EXPECT_EQ(split_exec(*entry->text("Exec")), Args{"/opt/a\\b/app"});
}

// Builds bin/ with an executable tool, a non-executable data file, a symlink to tool and a
// subfolder. bin_ is canonical, so the paths resolve_program answers compare equal to the ones
// built here.
class ProgramFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bin_ = fs::canonical(dir_.path()) / "bin";
        write_program(bin_ / "tool");
        write_file(bin_ / "data", "not a program");
        fs::create_symlink(bin_ / "tool", bin_ / "link");
        fs::create_directories(bin_ / "folder");
        // The list starts with a relative folder and a missing one, so finding tool in bin_ shows
        // that both are passed over rather than ending the search.
        path_ = "relative:/nonexistent:" + bin_.string();
    }
    test::TempDir dir_;
    fs::path bin_;
    std::string path_;
};

TEST_F(ProgramFolderTest, ResolvesTheProgramACommandStarts) {
    std::string tool = (bin_ / "tool").string();
    struct Case {
        Args args;
        std::optional<std::string> program;
    };
    const Case cases[] = {
        {{"tool", "--flag"}, tool},
        {{tool}, tool},
        {{(bin_ / "link").string()}, tool},  // links resolved
        {{"link"}, tool},
        {{"env", "-i", "LANG=C", "A=1", "tool", "x"}, tool},
        {{"/usr/bin/env", "A=1", "tool"}, tool},
        {{"data"}, std::nullopt},  // not executable
        {{"folder"}, std::nullopt},
        {{"bin/tool"}, std::nullopt},  // relative to nothing in particular
        {{"missing"}, std::nullopt},
        {{"env", "A=1"}, std::nullopt},
        {{}, std::nullopt},
    };
    // env is stepped over together with its options and NAME=VALUE words, whether named bare or by
    // absolute path, and the next word is resolved instead; env followed only by assignments has
    // nothing left to resolve.
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_program(c.args, path_), c.program) << testing::PrintToString(c.args);
    }
    // Relative folders on the search path are ignored, even when they would match.
    fs::path cwd = fs::current_path();
    // With bin_ as the working directory, a search that honoured "." would find tool, so nullopt
    // shows that relative folders are skipped; the old directory is restored afterwards.
    fs::current_path(bin_);
    EXPECT_EQ(resolve_program({"tool"}, "."), std::nullopt);
    fs::current_path(cwd);
}

// A fixture XDG tree: the user's folder, two system folders and programs.
class LinuxInstalledProgramsTest : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        home_ = dir_.path() / "home-data";
        sys1_ = dir_.path() / "sys1";
        sys2_ = dir_.path() / "sys2";
        tool_ = (bin_ / "tool").string();
        // A program of each shown entry's own: entries of one program are one.
        for (const char* name : {"editor", "viewer", "nested", "extra", "again"}) {
            // Each named program is an executable in bin_, found by the entries below either
            // through PATH or by an absolute path.
            write_program(bin_ / name);
        }
    }

    // Prepends the group header and writes under data_dir/applications; id_path may contain a
    // subfolder.
    void entry(const fs::path& data_dir, const std::string& id_path, const std::string& body) {
        write_file(data_dir / "applications" / id_path, "[Desktop Entry]\n" + body);
    }

    static std::vector<std::string> names(const std::vector<InstalledProgram>& programs) {
        std::vector<std::string> out;
        for (const auto& p : programs) out.push_back(p.display_name);
        return out;
    }

    fs::path home_, sys1_, sys2_;
    std::string tool_;
};

TEST_F(LinuxInstalledProgramsTest, ShownApplicationsAreThePrograms) {
    entry(home_, "editor.desktop",
          "Type=Application\nName=Editor\nName[de]=Bearbeiter\nExec=" + (bin_ / "editor").string() +
              " %F\nX-Acme-Vendor=Acme\\sInc\n");
    // The user's copy hides the system's entry of the same id.
    entry(home_, "shadowed.desktop", "Type=Application\nName=Hidden Here\nNoDisplay=true\n");
    entry(sys1_, "shadowed.desktop", "Type=Application\nName=Shadowed\nExec=tool\n");
    entry(sys1_, "viewer.desktop", "Type=Application\nName=Viewer\nExec=env A=1 viewer %U\n");
    entry(sys1_, "sub/nested.desktop",
          "Type=Application\nName=Nested\nExec=\"" + (bin_ / "nested").string() + "\"\n");
    entry(sys1_, "nodisplay.desktop", "Type=Application\nName=No Display\nNoDisplay=true\n");
    entry(sys1_, "gone.desktop", "Type=Application\nName=Gone\nHidden=true\nExec=tool\n");
    entry(sys1_, "link.desktop", "Type=Link\nName=A Link\nURL=https://example.com\n");
    entry(sys1_, "untyped.desktop", "Name=Untyped\nExec=tool\n");
    entry(sys1_, "stale.desktop",
          "Type=Application\nName=Stale\nTryExec=/nonexistent/prog\nExec=tool\n");
    entry(sys1_, "broken.desktop", "Type=Application\nName=Broken\nExec=/nonexistent/prog\n");
    entry(sys1_, "nameless.desktop", "Type=Application\nExec=tool\n");
    write_file(sys1_ / "applications" / "readme.txt", "[Desktop Entry]\nType=Application\n");
    // The first system folder wins an id they share.
    entry(sys2_, "viewer.desktop", "Type=Application\nName=Viewer Again\nExec=again\n");
    entry(sys2_, "extra.desktop", "Type=Application\nName=Extra\nTryExec=tool\nExec=extra\n");

    // XDG_DATA_DIRS lists sys1, a relative folder, sys2 and a folder that does not exist; only
    // sys1 and sys2 add entries.
    test::ScopedEnv home("XDG_DATA_HOME", home_.c_str());
    test::ScopedEnv dirs("XDG_DATA_DIRS", (sys1_.string() + ":relative/share:" + sys2_.string() +
                                           ":" + dir_.path().string() + "/none")
                                              .c_str());
    test::ScopedEnv path("PATH", path_.c_str());
    auto installed = make_installed_programs();

    // The system's folders in order, each by id, then the user's.
    std::string bin = bin_.string();
    // The user's NoDisplay copy of shadowed removes that id entirely instead of falling back to
    // sys1. nodisplay, gone (Hidden), the Link entry, the untyped one, stale (its TryExec is
    // missing) and readme.txt are skipped. Broken stays with an empty folder and program because
    // its Exec target does not exist, and nameless stays with an empty name. sys2's viewer loses
    // to sys1's, env A=1 viewer resolves to bin/viewer, and the vendor key's escaped space is
    // decoded into the publisher.
    EXPECT_EQ(installed->programs(), (std::vector<InstalledProgram>{
                                         {"Broken", "", "", ""},
                                         {"", "", bin, tool_},
                                         {"Nested", "", bin, bin + "/nested"},
                                         {"Viewer", "", bin, bin + "/viewer"},
                                         {"Extra", "", bin, bin + "/extra"},
                                         {"Editor", "Acme Inc", bin, bin + "/editor"},
                                     }));
    // No list of executables by name here: the icon lookup searches folders.
    EXPECT_TRUE(installed->program_paths("tool").empty());

    // The scan drops the nameless entry and the one whose program is missing.
    std::vector<std::string> scanned;
    // The scan's answer is sorted by lower-cased name, not in the listing's folder order.
    for (const auto& app : domain::scan_installed_apps(*installed)) {
        scanned.push_back(app.display_name);
    }
    EXPECT_EQ(scanned, (std::vector<std::string>{"Editor", "Extra", "Nested", "Viewer"}));
}

TEST_F(LinuxInstalledProgramsTest, UserFolderDefaultsToHomeLocalShare) {
    fs::path home = dir_.path() / "home";
    entry(home / ".local" / "share", "mine.desktop", "Type=Application\nName=Mine\nExec=" + tool_);
    test::ScopedEnv home_env("HOME", home.c_str());
    test::ScopedEnv dirs("XDG_DATA_DIRS", sys1_.c_str());  // empty: no applications folder
    // An unset, empty or relative XDG_DATA_HOME each fall back to HOME/.local/share.
    for (const char* data_home : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        // A null value leaves the variable unset for this pass, as the failure message's label
        // shows.
        test::ScopedEnv unset("XDG_DATA_HOME", data_home);
        EXPECT_EQ(names(make_installed_programs()->programs()), std::vector<std::string>{"Mine"})
            << (data_home ? data_home : "unset");
    }
}

}  // namespace
}  // namespace quorvel::platform
