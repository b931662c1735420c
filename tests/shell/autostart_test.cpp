/*
 * These tests cover XdgAutostart, which turns a launch-at-login setting into a desktop-entry file
 * at a given path. Each test builds one from an entry path, the shared labels, a program path and
 * its arguments. It then checks is_enabled, enable and disable, and the text written. Success and
 * failure come back as result values: has_value() on success, error() otherwise.
 */
#include "shell/autostart.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::shell {
namespace {

std::string read_file(const std::filesystem::path& p) {
    return test::read_small_file(p);
}

// Shared labels. The enable test checks that Name= takes the first field and Icon= the third.
const AutostartLabels kLabels{"Quorvel", "Screen time and focus", "com.quorvel.app"};

TEST(XdgAutostart, EnableWritesAnEntryThatLaunchesWithTheArgument) {
    test::TempDir dir;
    auto entry = dir.path() / "autostart" / "quorvel.desktop";
    // The program path holds a space, so the Exec line has to quote it to keep it one word.
    XdgAutostart a(entry, kLabels, "/opt/My Apps/quorvel", {"--autostart"});
    EXPECT_EQ(a.is_enabled().value(), false);
    ASSERT_TRUE(a.enable().has_value());
    EXPECT_EQ(a.is_enabled().value(), true);
    std::string text = read_file(entry);
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Quorvel\n"), std::string::npos);
    // The program and each argument are quoted separately, program first.
    EXPECT_NE(text.find("\nExec=\"/opt/My Apps/quorvel\" \"--autostart\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nIcon=com.quorvel.app\n"), std::string::npos) << text;
    ASSERT_TRUE(a.disable().has_value());
    // disable deletes the file rather than rewriting it.
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(a.is_enabled().value(), false);
    // Disabling what is not there is no error.
    EXPECT_TRUE(a.disable().has_value());
}

TEST(XdgAutostart, AnEntryHiddenByTheDesktopCountsAsOff) {
    test::TempDir dir;
    auto entry = dir.path() / "quorvel.desktop";
    // The file exists, but Hidden=true makes is_enabled report false.
    std::ofstream(entry) << "[Desktop Entry]\nExec=quorvel\nHidden=true\n";
    EXPECT_EQ(XdgAutostart(entry, kLabels, "/q", {}).is_enabled().value(), false);
}

TEST(XdgAutostart, ExecLineQuotesWhatTheDesktopWouldInterpret) {
    // Traced: $, backquote, double quote and backslash each get a backslash, and % is doubled.
    // Every word is wrapped in double quotes.
    EXPECT_EQ(XdgAutostart::exec_line("/a/b c/$HOME`x`\"q\"\\100%", {"--autostart"}),
              R"("/a/b c/\$HOME\`x\`\"q\"\\100%%" "--autostart")");
}

TEST(XdgAutostart, AFolderThatCannotBeMadeIsAnError) {
    test::TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    // The parent "file" is a regular file, so the autostart folder cannot be created under it.
    XdgAutostart a(dir.path() / "file" / "autostart" / "quorvel.desktop", kLabels, "/q", {});
    auto r = a.enable();
    ASSERT_FALSE(r.has_value());
    // The error text names the autostart folder, so the user can tell which step failed.
    EXPECT_NE(r.error().message().find("autostart"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::shell
