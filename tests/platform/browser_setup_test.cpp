// The browsers' setup on a machine laid out in a temp folder: which browsers
// are there, what the package installed for them, and the per-user host
// manifests a copy without the package writes.
#include "platform/browser_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "platform/extension_link.h"
#include "support/built.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// The file name every browser reads in its host-manifest folders; tests pick out manifests by this
// name, so a file such as com.example.other.json never counts.
const std::string kManifest = "com.quorvel.app.json";
// The folder under usr/share/mozilla/extensions where the package's Firefox link is placed,
// relative to the temp root.
const std::string kFirefoxScope =
    "usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}";

// Each test gets its own temp folder, laid out like a machine with usr, etc and a home holding
// .config. The temp bin folder is the only real entry of the PATH string, and the second entry
// makes lookups meet a folder that does not exist.
class BrowserSetupTest : public testing::Test {
  protected:
    BrowserSetupTest() {
        roots_.usr = dir_.path() / "usr";
        roots_.etc = dir_.path() / "etc";
        roots_.home = dir_.path() / "home";
        roots_.config = roots_.home / ".config";
        roots_.path_env = (dir_.path() / "bin").string() + ":/nonexistent";
        fs::create_directories(roots_.home);
        // The home and bin folders exist from the start; tests that wipe home create it again
        // before calling into the code.
        fs::create_directories(dir_.path() / "bin");
    }

    fs::path at(const std::string& relative) const { return dir_.path() / relative; }

    // The stream is a temporary, so the file is closed and flushed before chmod. chmod then sets
    // the mode exactly, whatever the umask did on creation, which the runnable (0755) and not
    // runnable (0644) cases rely on.
    void write(const fs::path& path, const std::string& text, mode_t mode = 0644) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }
    std::string read(const fs::path& path) const { return test::read_small_file(path); }

    // An executable, as a host program or a browser.
    fs::path program(const std::string& relative) {
        // Mode 0755 is what makes the file count as something that can run.
        write(at(relative), "#!/bin/sh\n", 0755);
        return at(relative);
    }

    std::map<std::string, BrowserSetup> setups() const {
        std::map<std::string, BrowserSetup> by_id;
        for (auto& s : browser_setups(roots_)) by_id[s.id] = s;
        return by_id;
    }
    // Takes a pointer to a bool member, e.g. &BrowserSetup::found, and returns the ids of the
    // setups where it is set, in browser_setups' order. Each call scans again, so it sees the tree
    // as the test last left it.
    std::vector<std::string> ids_where(bool BrowserSetup::*field) const {
        std::vector<std::string> ids;
        for (auto& s : browser_setups(roots_)) {
            if (s.*field) ids.push_back(s.id);
        }
        return ids;
    }

    // Every host manifest under the home folder, relative to it.
    std::vector<std::string> user_manifests() const {
        std::vector<std::string> found;
        // The default iterator does not descend into linked folders, so a manifest reachable only
        // through a link is not listed. The results are sorted so that comparisons do not depend
        // on directory order.
        for (auto& entry : fs::recursive_directory_iterator(roots_.home)) {
            if (entry.path().filename() == kManifest) {
                found.push_back(fs::relative(entry.path(), roots_.home).string());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    test::TempDir dir_;
    BrowserRoots roots_;
};

TEST_F(BrowserSetupTest, ListsEveryKnownBrowserInOrderFoundOrNot) {
    // On an empty tree every known browser is still listed, none found, none installed system-wide
    // and none with a host, and in a fixed order.
    auto list = browser_setups(roots_);
    std::vector<std::pair<std::string, std::string>> names;
    for (auto& s : list) {
        names.emplace_back(s.id, s.name);
        EXPECT_FALSE(s.found || s.system_install || s.native_host) << s.id;
    }
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"firefox", "Firefox"},
                                                                       {"chromium", "Chromium"},
                                                                       {"chrome", "Google Chrome"},
                                                                       {"brave", "Brave"},
                                                                       {"edge", "Microsoft Edge"},
                                                                       {"vivaldi", "Vivaldi"}}));
}

TEST_F(BrowserSetupTest, FindsEachBrowserByAnyOfItsProgramNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"firefox-esr", "firefox"},  {"firefox", "firefox"},
        {"chromium", "chromium"},    {"chromium-browser", "chromium"},
        {"google-chrome", "chrome"}, {"google-chrome-stable", "chrome"},
        {"brave-browser", "brave"},  {"brave", "brave"},
        {"microsoft-edge", "edge"},  {"microsoft-edge-stable", "edge"},
        {"vivaldi", "vivaldi"},      {"vivaldi-stable", "vivaldi"},
    };
    for (const auto& [name, id] : cases) {
        SCOPED_TRACE(name);
        // bin is wiped before each name, so each case holds just one program and exactly one
        // browser id must come back.
        fs::remove_all(at("bin"));
        program("bin/" + name);
        EXPECT_EQ(ids_where(&BrowserSetup::found), std::vector<std::string>{id});
    }
    // A file that cannot be run is no browser.
    fs::remove_all(at("bin"));
    // The same file with mode 0644 exists but cannot run.
    write(at("bin/firefox"), "#!/bin/sh\n", 0644);
    EXPECT_TRUE(ids_where(&BrowserSetup::found).empty());
}

TEST_F(BrowserSetupTest, AnInstallForEveryUserIsSeenThroughThePackagesLinks) {
    // As the package lays them out: the unpacked folders, and links to them
    // where Firefox and Debian's Chromium look.
    write(at("usr/share/quorvel/browser-extension/firefox/manifest.json"), "{}");
    write(at("usr/share/quorvel/browser-extension/chromium/manifest.json"), "{}");
    fs::create_directories(at(kFirefoxScope));
    // The relative target resolves from the link's folder: from
    // usr/share/mozilla/extensions/{...}, three steps up reach usr/share, then
    // quorvel/browser-extension/firefox. The Chromium link goes two steps up from
    // usr/share/chromium/extensions to the same usr/share.
    fs::create_symlink("../../../quorvel/browser-extension/firefox",
                       at(kFirefoxScope + "/browser-extension@quorvel.app"));
    fs::create_directories(at("usr/share/chromium/extensions"));
    fs::create_symlink("../../quorvel/browser-extension/chromium",
                       at("usr/share/chromium/extensions/quorvel"));
    EXPECT_EQ(ids_where(&BrowserSetup::system_install),
              (std::vector<std::string>{"firefox", "chromium"}));

    // Links left after the folders went (or a folder under another name) are no install.
    fs::remove_all(at("usr/share/quorvel"));
    // With usr/share/quorvel gone both links dangle. A real folder with a manifest, but under
    // another name, is not counted either.
    fs::create_directories(at("usr/share/chromium/extensions/other"));
    write(at("usr/share/chromium/extensions/other/manifest.json"), "{}");
    EXPECT_TRUE(ids_where(&BrowserSetup::system_install).empty());
}

TEST_F(BrowserSetupTest, AHostManifestCountsWhereThatBrowserReadsIt) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"usr/lib/mozilla/native-messaging-hosts", {"firefox"}},
        {"usr/lib64/mozilla/native-messaging-hosts", {"firefox"}},
        {"home/.mozilla/native-messaging-hosts", {"firefox"}},
        {"etc/chromium/native-messaging-hosts", {"chromium"}},
        {"home/.config/chromium/NativeMessagingHosts", {"chromium"}},
        {"etc/opt/chrome/native-messaging-hosts", {"chrome"}},
        {"home/.config/google-chrome/NativeMessagingHosts", {"chrome"}},
        {"home/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts", {"brave"}},
        {"etc/opt/edge/native-messaging-hosts", {"edge"}},
        {"home/.config/microsoft-edge/NativeMessagingHosts", {"edge"}},
        {"home/.config/vivaldi/NativeMessagingHosts", {"vivaldi"}},
        // Firefox keeps newer profiles here but reads no host manifest from it.
        {"home/.config/mozilla/native-messaging-hosts", {}},
        {"usr/share/mozilla/native-messaging-hosts", {}},
    };
    for (const auto& [folder, ids] : cases) {
        SCOPED_TRACE(folder);
        // Each case starts from a bare tree holding only an empty home, so no earlier case's
        // manifest is seen.
        fs::remove_all(at("usr"));
        fs::remove_all(at("etc"));
        fs::remove_all(at("home"));
        fs::create_directories(at("home"));
        write(at(folder) / kManifest, "{}");
        // Another host's manifest beside it counts for nothing.
        write(at(folder) / "com.example.other.json", "{}");
        EXPECT_EQ(ids_where(&BrowserSetup::native_host), ids);
    }
    // The package's /etc manifests are links into /usr/share.
    fs::remove_all(at("home"));
    fs::create_directories(at("home"));
    write(at("usr/share/quorvel/browser-setup/chromium") / kManifest, "{}");
    fs::create_directories(at("etc/chromium/native-messaging-hosts"));
    // The link has an absolute target into usr/share, and native_host must follow it to the real
    // file.
    fs::create_symlink(at("usr/share/quorvel/browser-setup/chromium") / kManifest,
                       at("etc/chromium/native-messaging-hosts") / kManifest);
    EXPECT_EQ(ids_where(&BrowserSetup::native_host), std::vector<std::string>{"chromium"});
}

TEST_F(BrowserSetupTest, WritesAHostManifestForEachBrowserThisUserRuns) {
    const fs::path host = program("build/src/quorvel-native-host");
    // Each case pairs a profile folder the user has with the one manifest path, relative to home,
    // expected to be written for it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {".mozilla", ".mozilla/native-messaging-hosts/" + kManifest},
        // A Firefox whose profiles live under the config folder still reads ~/.mozilla.
        {".config/mozilla", ".mozilla/native-messaging-hosts/" + kManifest},
        {".config/chromium", ".config/chromium/NativeMessagingHosts/" + kManifest},
        {".config/google-chrome", ".config/google-chrome/NativeMessagingHosts/" + kManifest},
        {".config/BraveSoftware/Brave-Browser",
         ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts/" + kManifest},
        {".config/microsoft-edge", ".config/microsoft-edge/NativeMessagingHosts/" + kManifest},
        {".config/vivaldi", ".config/vivaldi/NativeMessagingHosts/" + kManifest},
    };
    // The browsers must read the manifest whatever this process's umask.
    mode_t old_umask = ::umask(077);
    for (const auto& [used, written] : cases) {
        SCOPED_TRACE(used);
        // Home is wiped before each case and only that profile folder is made, so exactly one
        // manifest may appear.
        fs::remove_all(roots_.home);
        fs::create_directories(roots_.home / used);
        auto result = install_user_native_hosts(host, roots_);
        ASSERT_TRUE(result.has_value()) << result.error().message();
        ASSERT_EQ(user_manifests(), std::vector<std::string>{written});

        fs::path file = roots_.home / written;
        // The mode is 0644 although the umask is 077, so the writer sets the mode itself after
        // creating the file.
        EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0644));
        Json manifest = Json::parse(read(file));
        EXPECT_EQ(manifest["name"], extension_link::kHostName);
        EXPECT_EQ(manifest["path"], host.string());
        EXPECT_EQ(manifest["type"], "stdio");
        // Firefox manifests name the allowed extension by id under allowed_extensions; the others
        // name a chrome-extension origin ending in '/' under allowed_origins. Neither may carry
        // the other's key.
        if (used.find("mozilla") != std::string::npos) {
            EXPECT_EQ(manifest["allowed_extensions"],
                      Json::array({extension_link::kFirefoxExtensionId}));
            EXPECT_FALSE(manifest.contains("allowed_origins"));
        } else {
            EXPECT_EQ(manifest["allowed_origins"],
                      Json::array({"chrome-extension://padpfnhnkpcoglamhmineamkmogphpgg/"}));
            EXPECT_FALSE(manifest.contains("allowed_extensions"));
        }
        // The written manifest must also be found by the scan, which ties the folders the writer
        // uses to those the scan reads.
        EXPECT_EQ(ids_where(&BrowserSetup::native_host).size(), 1u);
    }
    ::umask(old_umask);

    // A user who runs none of them gets no folders of theirs made.
    fs::remove_all(roots_.home);
    fs::create_directories(roots_.home);
    // With no browser profile folders the call still succeeds, but it creates nothing.
    ASSERT_TRUE(install_user_native_hosts(host, roots_).has_value());
    EXPECT_TRUE(fs::is_empty(roots_.home));
}

TEST_F(BrowserSetupTest, AManifestIsRewrittenOnlyWhenItDiffers) {
    fs::create_directories(roots_.home / ".mozilla");
    fs::path file = roots_.home / ".mozilla/native-messaging-hosts" / kManifest;
    const fs::path first = program("a/quorvel-native-host");
    const fs::path second = program("b/quorvel-native-host");
    // A write by temp file and rename gives the manifest a new inode, while an untouched file
    // keeps its own. Comparing inodes tells these apart without looking at timestamps.
    auto inode = [&] {
        struct stat st {};
        ::stat(file.c_str(), &st);
        return st.st_ino;
    };

    ASSERT_TRUE(install_user_native_hosts(first, roots_).has_value());
    auto written = inode();
    // The same host a second time leaves the same file in place.
    ASSERT_TRUE(install_user_native_hosts(first, roots_).has_value());
    EXPECT_EQ(inode(), written) << "an unchanged manifest was written again";

    // Another copy of the program moves it to its own host, in one rename.
    ASSERT_TRUE(install_user_native_hosts(second, roots_).has_value());
    // The file is replaced with one whose path names the new host, which the changed inode shows.
    EXPECT_EQ(Json::parse(read(file))["path"], second.string());
    EXPECT_NE(inode(), written);

    // Right words but a mode the browser's user may not read is put right too.
    ::chmod(file.c_str(), 0600);
    // The contents already match, but mode 0600 is still brought back to 0644.
    ASSERT_TRUE(install_user_native_hosts(second, roots_).has_value());
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0644));
    // No temporary file is left beside it.
    EXPECT_EQ(user_manifests(),
              std::vector<std::string>{".mozilla/native-messaging-hosts/" + kManifest});
    // Exactly one entry is left in the folder, so no temporary file is left beside the manifest.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(BrowserSetupTest, AWorkingSystemWideManifestNeedsNoUserOne) {
    const fs::path host = program("build/src/quorvel-native-host");
    const fs::path installed = program("usr/libexec/quorvel-native-host");
    fs::create_directories(roots_.config / "chromium");
    fs::path system = at("etc/chromium/native-messaging-hosts") / kManifest;
    fs::path user = roots_.config / "chromium/NativeMessagingHosts" / kManifest;

    // native_host_manifest builds the same text the program writes for a user, here pointing at an
    // installed host that exists, so the system manifest works.
    write(system, native_host_manifest("chromium", installed));
    ASSERT_TRUE(install_user_native_hosts(host, roots_).has_value());
    EXPECT_FALSE(fs::exists(user)) << "a user manifest shadows the working system one";

    // One of ours leading to a copy since removed would hide the system one.
    write(user, native_host_manifest("chromium", at("gone/quorvel-native-host")));
    // A user manifest whose host program is gone is removed so that the system one is read.
    ASSERT_TRUE(install_user_native_hosts(host, roots_).has_value());
    EXPECT_FALSE(fs::exists(user));
    // One leading to a program that is there is the user's choice.
    write(user, native_host_manifest("chromium", host));
    ASSERT_TRUE(install_user_native_hosts(host, roots_).has_value());
    EXPECT_TRUE(fs::exists(user));
    // Removed so that each case of the next loop starts without a user manifest.
    fs::remove(user);

    // A system manifest whose host is missing, or that is no manifest, does not count.
    for (const std::string& text :
         {native_host_manifest("chromium", at("usr/libexec/missing")), std::string("not json"),
          native_host_manifest("chromium", "quorvel-native-host")}) {
        // Each of these system manifests is rejected: one names a missing host, one is not JSON,
        // and one gives a relative path. Each time a user manifest pointing at this build's host
        // must be written.
        SCOPED_TRACE(text);
        write(system, text);
        ASSERT_TRUE(install_user_native_hosts(host, roots_).has_value());
        ASSERT_TRUE(fs::exists(user));
        EXPECT_EQ(Json::parse(read(user))["path"], host.string());
        fs::remove(user);
    }
}

TEST_F(BrowserSetupTest, NeverWritesThroughALinkAndStillWritesTheOthers) {
    const fs::path host = program("build/src/quorvel-native-host");
    fs::create_directories(roots_.home / ".mozilla/native-messaging-hosts");
    fs::create_directories(roots_.config / "chromium");
    fs::create_directories(roots_.config / "google-chrome");
    // The manifest a link to someone's file; the host folder a link elsewhere.
    write(at("elsewhere/file"), "theirs");
    // In Firefox's folder the manifest is a link to someone else's file, and Chromium's host
    // folder is a link to another folder. Chrome's folder is plain.
    fs::create_symlink(at("elsewhere/file"),
                       roots_.home / ".mozilla/native-messaging-hosts" / kManifest);
    fs::create_directories(at("elsewhere/folder"));
    fs::create_symlink(at("elsewhere/folder"), roots_.config / "chromium/NativeMessagingHosts");

    auto result = install_user_native_hosts(host, roots_);
    // The call fails and names both browsers it could not write for. It still goes on to the rest,
    // leaving the linked file unchanged, the link in place, the linked folder empty and Chrome's
    // manifest written.
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message().find("Firefox"), std::string::npos)
        << result.error().message();
    EXPECT_NE(result.error().message().find("Chromium"), std::string::npos)
        << result.error().message();
    EXPECT_EQ(read(at("elsewhere/file")), "theirs");
    EXPECT_TRUE(fs::is_symlink(roots_.home / ".mozilla/native-messaging-hosts" / kManifest));
    EXPECT_TRUE(fs::is_empty(at("elsewhere/folder")));
    // Chrome's went in all the same.
    EXPECT_TRUE(fs::exists(roots_.config / "google-chrome/NativeMessagingHosts" / kManifest));
}

TEST_F(BrowserSetupTest, FindsTheHostProgramBesideTheProgramElseWhereItWasInstalled) {
    const fs::path own = at("build/src/quorvel");
    const fs::path installed = at("usr/libexec/quorvel-native-host");
    // Lookup order: quorvel-native-host beside own if it can run, else the installed path if it
    // can run, else nothing. Here neither exists yet.
    EXPECT_EQ(native_host_program(own, installed), std::nullopt);
    program("usr/libexec/quorvel-native-host");
    EXPECT_EQ(native_host_program(own, installed), installed);
    // A build tree's own host comes first.
    program("build/src/quorvel-native-host");
    EXPECT_EQ(native_host_program(own, installed), at("build/src/quorvel-native-host"));
    // Not one that cannot run.
    ::chmod(at("build/src/quorvel-native-host").c_str(), 0644);
    EXPECT_EQ(native_host_program(own, installed), installed);
}

// The package's manifests are made by the build from templates; they must say
// what the program writes for a user, the path aside.
TEST(BrowserSetup, ThePackagedManifestsMatchTheOnesWrittenPerUser) {
    // Manifests made by the build from templates are read from the build tree. Their path must be
    // absolute and end in quorvel-native-host, and the whole JSON must equal what
    // native_host_manifest gives for that path, so every other key matches the per-user manifest.
    for (const std::string id : {"firefox", "chromium"}) {
        SCOPED_TRACE(id);
        Json packaged =
            Json::parse(test::read_small_file(test::built("data/browser/" + id + "/" + kManifest)));
        std::string path = packaged["path"];
        EXPECT_TRUE(fs::path(path).is_absolute()) << path;
        EXPECT_EQ(fs::path(path).filename(), "quorvel-native-host");
        EXPECT_EQ(packaged, Json::parse(native_host_manifest(id, path)));
    }
}

TEST(BrowserSetup, NoHomeFolderIsAnError) {
    BrowserRoots roots;
    // With both home and config emptied there is nowhere to write, and the call must report
    // failure.
    roots.home.clear();
    roots.config.clear();
    EXPECT_FALSE(install_user_native_hosts("/usr/libexec/quorvel-native-host", roots).has_value());
}

}  // namespace
}  // namespace quorvel::platform
