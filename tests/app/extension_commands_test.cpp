// Where the browser extension's unpacked folders are found, opening one, and
// what the settings page is told of the extension's set-up.
#include "app/commands/extension_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/dispatch.h"
#include "support/fake_shell.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// An unpacked extension at `dir`; `manifest` false leaves only the folder.
void unpack(const fs::path& dir, bool manifest = true) {
    fs::create_directories(dir);
    // Writes a minimal "{}" manifest; without this file the folder is not taken as an extension.
    if (manifest) std::ofstream(dir / "manifest.json") << "{}";
}

TEST(BrowserExtensionFolders, TheFirstCandidateWithAManifestWins) {
    test::TempDir tmp;
    const fs::path root = tmp.path();
    // The program in a build folder, an installed tree and two data folders.
    const std::string build_exe = (root / "build/src/quorvel").string();
    const std::string installed_exe = (root / "opt/bin/quorvel").string();
    unpack(root / "build/browser-extension/chromium");
    unpack(root / "opt/share/quorvel/browser-extension/chromium");
    unpack(root / "data1/quorvel/browser-extension/firefox", false);  // no manifest: skipped
    unpack(root / "data2/quorvel/browser-extension/firefox");
    unpack(root / "mine/chromium");
    const std::vector<std::string> data = {(root / "data1").string(), (root / "data2").string()};

    struct Case {
        std::string name;
        ExtensionSearch where;
        std::string browser;
        std::optional<fs::path> found;
    };
    // The user's folder wins when it holds the browser's extension. Which of the build folder or
    // share is tried depends on where the program lies, and data folders are tried in list order,
    // skipping one that has no manifest.
    const Case cases[] = {
        {"the build folder beside the program",
         {std::nullopt, build_exe, data},
         "chromium",
         root / "build/browser-extension/chromium"},
        {"share beside the installed program",
         {std::nullopt, installed_exe, data},
         "chromium",
         root / "opt/share/quorvel/browser-extension/chromium"},
        {"a data folder, past one without a manifest",
         {std::nullopt, installed_exe, data},
         "firefox",
         root / "data2/quorvel/browser-extension/firefox"},
        {"the user's own folder first",
         {(root / "mine").string(), build_exe, data},
         "chromium",
         root / "mine/chromium"},
        {"the user's folder lacks it: the next place",
         {(root / "mine").string(), build_exe, data},
         "firefox",
         root / "data2/quorvel/browser-extension/firefox"},
        {"nowhere", {std::nullopt, std::nullopt, {}}, "chromium", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = find_browser_extension(c.browser, c.where);
        ASSERT_EQ(found.has_value(), c.found.has_value());
        if (found) {
            // Found paths come back canonicalised, so the expected path goes through
            // weakly_canonical as well.
            EXPECT_EQ(*found, fs::weakly_canonical(*c.found));
        }
    }
}

TEST(BrowserExtensionFolders, AFileUriEscapesEverythingButPlainBytes) {
    EXPECT_EQ(file_uri("/usr/share/quorvel/browser-extension/chromium"),
              "file:///usr/share/quorvel/browser-extension/chromium");
    // Slashes and plain ASCII stay as they are; space, '#', '?', '%' and each byte of non-ASCII
    // text are percent-escaped in upper-case hex.
    EXPECT_EQ(file_uri("/home/a b/#x?y%z/\xC3\xA9"), "file:///home/a%20b/%23x%3Fy%25z/%C3%A9");
}

TEST(ExtensionSetup, TheLinkAndEachBrowserAreAnsweredAsTheSettingsPageReadsThem) {
    domain::ExtensionLink link("k");
    // The BrowserSetup values, in order, become the id, name, found, system_install and
    // native_host keys of each answered browser.
    const std::vector<platform::BrowserSetup> browsers = {
        {"firefox", "Firefox", true, true, false},
        {"vivaldi", "Vivaldi", false, false, true},
    };
    // installed_for lists only firefox, found with a system install; vivaldi, not found, is left
    // out although it has a native host.
    EXPECT_EQ(
        dump_json(extension_setup(link, browsers)),
        R"({"link":{"verified_at":0,"unverified_at":0,"needs_access":[]},"browsers":[)"
        R"({"id":"firefox","name":"Firefox","found":true,"system_install":true,"native_host":false},)"
        R"({"id":"vivaldi","name":"Vivaldi","found":false,"system_install":false,"native_host":true}],)"
        R"("installed_for":["firefox"]})");

    // The link answers its times as given. needs_access lists the families noted without access as
    // chromium then firefox, although firefox was noted first.
    link.note_verified(1800000000123);
    link.note_unverified(1700000000456);
    link.note_access(domain::BrowserFamily::firefox, false);
    link.note_access(domain::BrowserFamily::chromium, false);
    // An empty browser list still answers the link part.
    EXPECT_EQ(dump_json(extension_setup(link, {})["link"]),
              R"({"verified_at":1800000000123,"unverified_at":1700000000456,)"
              R"("needs_access":["chromium","firefox"]})");
}

// A machine as the package leaves it, laid out in a temp folder: the
// extension's folders, the links where Firefox and Debian's Chromium load it,
// and the browsers' programs; no browser has run since.
class ExtensionInstalledTest : public testing::Test {
  protected:
    // Every root lies inside the temp folder, and the PATH value names only its bin folder, so
    // only programs made by browser() are found.
    ExtensionInstalledTest() {
        roots_.usr = tmp_.path() / "usr";
        roots_.etc = tmp_.path() / "etc";
        roots_.home = tmp_.path() / "home";
        roots_.config = roots_.home / ".config";
        roots_.path_env = (tmp_.path() / "bin").string();
        fs::create_directories(roots_.home);
        fs::create_directories(tmp_.path() / "bin");
    }

    // An executable script named after a browser's program, placed in the PATH folder.
    void browser(const std::string& program) {
        fs::path file = tmp_.path() / "bin" / program;
        std::ofstream(file) << "#!/bin/sh\n";
        // owner_all includes the execute bit the script needs to count as a program.
        fs::permissions(file, fs::perms::owner_all);
    }
    // Unpacks the family's extension under usr/share and points the browser's load location at it
    // with a directory symlink, creating the link's parent folders first.
    void install(const std::string& family, const std::string& link) {
        unpack(roots_.usr / "share/quorvel/browser-extension" / family);
        fs::create_directories((roots_.usr / link).parent_path());
        fs::create_directory_symlink(roots_.usr / "share/quorvel/browser-extension" / family,
                                     roots_.usr / link);
    }
    void install_firefox() {
        install("firefox",
                "share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/"
                "browser-extension@quorvel.app");
    }
    void install_chromium() { install("chromium", "share/chromium/extensions/quorvel"); }

    // Builds the setup from the browsers found under roots_ and keeps only installed_for.
    Json installed_for(const domain::ExtensionLink& link) const {
        return extension_setup(link, platform::browser_setups(roots_))["installed_for"];
    }

    test::TempDir tmp_;
    platform::BrowserRoots roots_;
};

TEST_F(ExtensionInstalledTest, TheBrowsersHereThatLoadThePackagesExtensionAreNamedBeforeTheyRun) {
    domain::ExtensionLink link("k");
    // Nothing installed: no browser waits for it, found or not.
    browser("firefox-esr");
    browser("chromium");
    // Programs are present but no package links exist yet, so the list is empty.
    EXPECT_EQ(dump_json(installed_for(link)), "[]");

    install_firefox();
    install_chromium();
    // Both browsers count once their program and link exist, listed firefox first.
    EXPECT_EQ(dump_json(installed_for(link)), R"(["firefox","chromium"])");
    // What the files say holds whatever the link has seen: the link tells the live case.
    link.note_verified(1800000000000);
    EXPECT_EQ(dump_json(installed_for(link)), R"(["firefox","chromium"])");

    // The package's links stay after a browser goes: that browser waits for nothing.
    fs::remove(tmp_.path() / "bin/chromium");
    EXPECT_EQ(dump_json(installed_for(link)), R"(["firefox"])");
    // Links whose folders went are no install.
    fs::remove_all(roots_.usr / "share/quorvel/browser-extension/firefox");
    EXPECT_EQ(dump_json(installed_for(link)), "[]");
}

class ExtensionCommandsTest : public test::DispatchTest {
  protected:
    // Rebuilds the dispatcher from the full command_table with shell_ in the env, so
    // folder-opening commands record into shell_.opened.
    void SetUp() override {
        DispatchTest::SetUp();
        // Places the program inside tmp_, so the build-folder candidate is tmp_'s own
        // build/browser-extension.
        platform_.processes->own_path = (tmp_.path() / "build/src/quorvel").string();
        CommandEnv env{*state_, platform_.facilities, services_};
        env.shell = &shell_;
        dispatcher_ = std::make_unique<Dispatcher>(env, command_table());
    }

    test::TempDir tmp_;
    test::FakeShell shell_;
    // Nothing installed on this machine may answer for the test's folders.
    test::ScopedEnv no_data_dirs_{"XDG_DATA_DIRS", "/nonexistent"};
    test::ScopedEnv no_override_{"QUORVEL_BROWSER_EXTENSION_DIR", nullptr};
};

TEST_F(ExtensionCommandsTest, TheFoldersAreAnsweredAndOpenedInTheFileManager) {
    unpack(tmp_.path() / "build/browser-extension/chromium");
    fs::path chromium = fs::weakly_canonical(tmp_.path() / "build/browser-extension/chromium");
    // firefox is answered as null because only the chromium folder was unpacked.
    EXPECT_EQ(dump_json(ok("get_browser_extension_folders").value),
              dump_json(Json{{"chromium", chromium.string()}, {"firefox", nullptr}}));

    ok("open_browser_extension_folder", R"({"browser":"chromium"})");
    // The folder is handed to the shell as its file URI.
    EXPECT_THAT(shell_.opened, ElementsAre(file_uri(chromium)));

    struct Refused {
        std::string browser;
        std::string error;
    };
    // A known browser without a folder and a name outside the known set give different errors; the
    // path-like name is refused as an unknown browser, not looked up as a path.
    const Refused refused[] = {
        {"firefox", "the firefox extension's folder is not installed with this copy of Quorvel"},
        {"../../etc", "no extension is built for the browser \"../../etc\""},
    };
    for (const Refused& r : refused) {
        test::Answer a =
            call("open_browser_extension_folder", R"({"browser":")" + r.browser + "\"}");
        EXPECT_FALSE(a.ok);
        EXPECT_NE(a.text().find(r.error), std::string::npos) << a.text();
    }
    // Neither refusal reached the shell; only the first open was recorded.
    EXPECT_EQ(shell_.opened.size(), 1u);
}

TEST_F(ExtensionCommandsTest, TheSetupListsEveryKnownBrowserInItsOrderFoundOrNot) {
    services_.extension_link->note_unverified(1700000000000);
    Json setup = ok("get_extension_setup").value;
    // unverified_at shows the note just made, while verified_at stays 0.
    EXPECT_EQ(dump_json(setup["link"]),
              R"({"verified_at":0,"unverified_at":1700000000000,"needs_access":[]})");
    std::vector<std::string> ids;
    for (const Json& b : setup["browsers"]) {
        ids.push_back(b["id"].get<std::string>());
        // Every browser entry carries these three booleans, whether the browser was found or not.
        for (const char* key : {"found", "system_install", "native_host"}) {
            EXPECT_TRUE(b[key].is_boolean()) << dump_json(b);
        }
    }
    // The known browsers are always answered in this fixed order.
    EXPECT_THAT(ids, ElementsAre("firefox", "chromium", "chrome", "brave", "edge", "vivaldi"));
}

}  // namespace
}  // namespace quorvel::app
