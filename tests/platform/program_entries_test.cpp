// Which desktop entries start a program, read from a user's and a system's
// applications folder of a test's own, and which folders many programs share.
#include "platform/linux/program_entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/text.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class ProgramEntriesTest : public ::testing::Test {
  protected:
    // An executable under the test's folder, as the system names it.
    std::string program(const std::string& relative) {
        fs::path path = dir_.path() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, fs::perms::owner_all);
        return fs::canonical(path).string();
    }

    // As programs are stored.
    static std::string key(const std::string& path) { return to_lower_unicode(path); }

    void entry(const std::string& apps, const std::string& relative, const std::string& body) {
        fs::path path = dir_.path() / apps / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "[Desktop Entry]\n" << body;
    }

    std::unique_ptr<ProgramEntries> entries() {
        return make_program_entries(
            {(dir_.path() / "user").string(), (dir_.path() / "system").string()},
            (fs::canonical(dir_.path()) / "bin").string(), "/home/U");
    }

    test::TempDir dir_;
};

TEST_F(ProgramEntriesTest, EntriesThatStartAProgramOrStartedItBeforeItWasRemoved) {
    const std::string app = "Type=Application\n";
    std::string editor = program("bin/editor");
    std::string viewer = program("bin/viewer");
    std::string tool = program("Opt/Tool-1.3/tool");
    // A removed version, which the user's stale entry still names.
    std::string removed = (fs::canonical(dir_.path()) / "Opt/Tool-1.2/tool-bin").string();
    entry("system", "org.example.Editor.desktop",
          app + "Exec=editor %U\nStartupWMClass=EditorWin\n");
    entry("system", "org/example-viewer.desktop", app + "Exec=env LANG=C viewer\n");
    entry("system", "viewer-link.desktop", "Type=Link\nExec=viewer\n");
    entry("system", "tool.desktop", app + "Exec=\"" + tool + "\" --new-window\n");
    entry("user", "tool.desktop", app + "Exec=" + removed + "\nStartupWMClass=Tool\n");
    entry("system", "gone-env.desktop", app + "Exec=/usr/bin/env A=1 /opt/gone/started\n");

    auto found = entries();
    using Names = std::vector<LauncherEntry>;
    const std::vector<std::pair<std::string, Names>> cases = {
        // found on the PATH, a field code aside
        {key(editor), {{"org.example.Editor.desktop", "EditorWin"}}},
        // a subfolder's id; an env prefix looked through; a link is no application
        {key(viewer), {{"org-example-viewer.desktop", ""}}},
        // the entry that starts it, and the user's of the same id for the version before
        {key(tool), {{"tool.desktop", ""}}},
        {key(removed), {{"tool.desktop", "Tool"}}},
        // a Flatpak launcher by its app id, whether or not an entry is found
        {"/var/lib/flatpak/exports/bin/org.example.app", {{"org.example.app.desktop", ""}}},
        // a launcher that only starts what follows it is not that program
        {"/usr/bin/env", {}},
        {"/opt/nothing/here", {}},
        {"", {}},
    };
    for (const auto& [path, names] : cases) {
        EXPECT_EQ(found->entries_of(path), names) << path;
    }
}

TEST_F(ProgramEntriesTest, SharedFoldersAreTheSystemsAndTheUsersProgramFolders) {
    auto found = entries();
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/usr/bin", true},
        {"/usr/bin/", true},
        {"/usr//bin", true},
        {"/bin", true},
        {"/usr/sbin", true},
        {"/usr/local/bin", true},
        {"/usr/games", true},
        {"/snap/bin", true},
        {"/var/lib/flatpak/exports/bin", true},
        {"/home/u/.local/share/flatpak/exports/bin", true},
        // the home folder as programs are stored: lower-cased
        {"/home/u/.local/bin", true},
        {"/home/u/bin", true},
        {"/home/u/apps", false},
        {"/usr/lib/firefox", false},
        {"/usr/bin/tool", false},
        {"/opt/tool", false},
        {"/usr", false},
        {"", false},
    };
    for (const auto& [folder, shared] : cases) {
        EXPECT_EQ(found->is_shared_folder(folder), shared) << folder;
    }
}

}  // namespace
}  // namespace quorvel::platform
