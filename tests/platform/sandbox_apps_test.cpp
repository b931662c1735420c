// Flatpak and Snap apps: their desktop entries and their running processes
// both come back as the app's own launcher, so the installed-programs list,
// the monitor's key and the closer name one app alike.
#include "platform/linux/sandbox_apps.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/periodic_thread.h"
#include "domain/foreground/program_key.h"
#include "domain/installed_apps/installed_apps.h"
#include "domain/process_blocker/process_closer.h"
#include "platform/icons.h"
#include "platform/installed_programs.h"
#include "platform/linux/proc.h"
#include "platform/processes.h"
#include "support/scoped_env.h"
#include "support/small_file.h"
#include "support/solid_png.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

TEST(FlatpakInfo, NamesTheAppOfTheSandbox) {
    struct Case {
        std::string text;
        std::optional<FlatpakInfo> info;
    };
    const Case cases[] = {
        {"[Application]\nname=org.mozilla.firefox\nruntime=runtime/org.freedesktop.Platform\n\n"
         "[Instance]\ninstance-id=123\napp-path=/var/lib/flatpak/app/org.mozilla.firefox/x86_64/"
         "stable/abc/files\n",
         FlatpakInfo{"org.mozilla.firefox",
                     "/var/lib/flatpak/app/org.mozilla.firefox/x86_64/stable/abc/files"}},
        {"[Application]\r\nname = com.example.App \r\n", FlatpakInfo{"com.example.App", ""}},
        // A name outside [Application] is not the app's.
        {"[Instance]\nname=org.example.Wrong\n[Application]\nname=org.example.Right\n",
         FlatpakInfo{"org.example.Right", ""}},
        // A runtime's own sandbox names no app.
        {"[Runtime]\nname=org.freedesktop.Platform\n", std::nullopt},
        // Ids that could leave the exports folder, or are no reverse-DNS names.
        {"[Application]\nname=../../bin/sh\n", std::nullopt},
        {"[Application]\nname=org..example\n", std::nullopt},
        {"[Application]\nname=nodots\n", std::nullopt},
        {"[Application]\nname=org.example/evil\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_flatpak_info(c.text), c.info) << c.text;

    EXPECT_EQ(flatpak_installation_of(
                  "/home/u/.local/share/flatpak/app/org.a.B/x86_64/stable/1/files", "org.a.B"),
              "/home/u/.local/share/flatpak");
    EXPECT_EQ(flatpak_installation_of("/elsewhere/files", "org.a.B"), std::nullopt);
}

TEST(SnapCgroup, NamesTheSnapAndItsApp) {
    struct Case {
        std::string cgroup;
        std::optional<SnapApp> app;
    };
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "snap.firefox.firefox-2d1c0ab2-9b9f-4e4f-a3e8-f7c5f1c0d1e1.scope\n",
         SnapApp{"firefox", "firefox"}},
        // A snap's other command, in the older scope form, on a v1 hierarchy line.
        {"12:pids:/\n1:name=systemd:/user.slice/snap.code.url-handler.1234abcd.scope\n0::/\n",
         SnapApp{"code", "url-handler"}},
        {"0::/system.slice/snap.nextcloud.apache.service\n", SnapApp{"nextcloud", "apache"}},
        // A parallel install keeps its instance key.
        {"0::/app.slice/snap.firefox_beta.firefox-2d1c0ab2-9b9f-4e4f-a3e8-f7c5f1c0d1e1.scope\n",
         SnapApp{"firefox_beta", "firefox"}},
        // Hooks and anything that is no snap unit.
        {"0::/snap.firefox.hook.configure-2d1c0ab2-9b9f-4e4f-a3e8-f7c5f1c0d1e1.scope\n",
         std::nullopt},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
        {"0::/snapshots.slice/x.scope\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(snap_app_from_cgroup(c.cgroup), c.app) << c.cgroup;

    EXPECT_EQ(snap_app_from_exe("/snap/firefox/4793/usr/lib/firefox/firefox"),
              (SnapApp{"firefox", "firefox"}));
    EXPECT_EQ(snap_app_from_exe("/var/lib/snapd/snap/gimp_dev/1/usr/bin/gimp"),
              (SnapApp{"gimp_dev", "gimp"}));
    EXPECT_EQ(snap_app_from_exe("/snap/bin/firefox"), std::nullopt);
    EXPECT_EQ(snap_app_from_exe("/snapshots/x/y"), std::nullopt);
    EXPECT_EQ(snap_app_from_exe("/usr/bin/firefox"), std::nullopt);

    if (fs::exists("/snap") || fs::exists("/var/lib/snapd/snap")) {
        GTEST_SKIP() << "the launchers below assume no snapd here";
    }
    EXPECT_EQ(snap_launcher({"firefox", "firefox"}), "/snap/bin/firefox");
    EXPECT_EQ(snap_launcher({"code", "url-handler"}), "/snap/bin/code.url-handler");
    EXPECT_EQ(snap_launcher({"firefox_beta", "firefox"}), "/snap/bin/firefox_beta");
}

TEST(SandboxStem, AFlatpakLauncherIsNamedByItsIdsLastPart) {
    // The monitor's display name and the address-bar reader's browser test use it.
    const std::pair<std::string, std::string> cases[] = {
        {"/var/lib/flatpak/exports/bin/org.mozilla.firefox", "firefox"},
        {"/home/u/.local/share/flatpak/exports/bin/org.chromium.chromium", "chromium"},
        {"/usr/lib/firefox/firefox.sh", "firefox"},
        {"/opt/exports/bin/trailing.", "trailing"},
        {"/snap/bin/code.url-handler", "code"},
    };
    for (const auto& [path, stem] : cases) EXPECT_EQ(domain::exe_file_stem(path), stem) << path;
}

using test::Colour;

// A fixture desktop: a Flatpak installation that the session's XDG_DATA_DIRS
// names, a user installation it does not, a Snap launcher linked to `snap`,
// and a native program, each with its own icon.
class SandboxedAppsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::canonical(dir_.path());
        system_fp_ = root_ / "flatpak";
        user_fp_ = root_ / "data-home" / "flatpak";
        flatpak_app(system_fp_, "org.example.Notes", "Notes", {200, 0, 0});
        flatpak_app(user_fp_, "org.example.Paint", "Paint", {0, 0, 200});
        // Not exported by any installation: a stale entry, not "flatpak".
        write(system_fp_ / "exports/share/applications/org.example.Gone.desktop",
              "[Desktop Entry]\nType=Application\nName=Gone\n"
              "Exec=/usr/bin/flatpak run org.example.Gone\n");

        executable(root_ / "usr/bin/snap");
        fs::create_directories(root_ / "snap/bin");
        fs::create_symlink(root_ / "usr/bin/snap", root_ / "snap/bin/chat");
        fs::create_symlink(root_ / "usr/bin/snap", root_ / "snap/bin/chat.viewer");
        png(root_ / "snap/chat/7/meta/gui/chat.png", {0, 160, 0});
        std::string hint = "env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/";
        write(root_ / "snapd-desktop/applications/chat_chat.desktop",
              "[Desktop Entry]\nType=Application\nName=Chat\nExec=" + hint + "chat_chat.desktop " +
                  (root_ / "snap/bin/chat").string() +
                  " %U\nIcon=" + (root_ / "snap/chat/7/meta/gui/chat.png").string() + "\n");
        write(root_ / "snapd-desktop/applications/chat_viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Chat Viewer\nExec=" +
                  (root_ / "snap/bin/chat.viewer").string() + "\n");

        executable(root_ / "usr/bin/editor");
        write(root_ / "share/applications/editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\n");
    }

    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    void executable(const fs::path& p) {
        write(p, "#!/bin/sh\n");
        fs::permissions(p, fs::perms::owner_all);
    }
    void png(const fs::path& p, Colour c) { test::write_solid_png(p, 64, 64, c); }

    // As flatpak lays an app out: its files under app/, and the exports that
    // link into them: the launcher, the desktop entry and the icon.
    void flatpak_app(const fs::path& installation, const std::string& id, const std::string& name,
                     Colour colour) {
        fs::path active = installation / "app" / id / "current/active";
        executable(active / "export/bin" / id);
        fs::create_directories(installation / "exports/bin");
        fs::create_symlink(active / "export/bin" / id, installation / "exports/bin" / id);
        write(installation / "exports/share/applications" / (id + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + name +
                  "\nExec=/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=run.sh "
                  "--file-forwarding " +
                  id + " @@u %U @@\nIcon=" + id + "\n");
        png(installation / "exports/share/icons/hicolor/64x64/apps" / (id + ".png"), colour);
    }

    fs::path launcher(const fs::path& installation, const std::string& id) {
        return installation / "exports/bin" / id;
    }

    // The scan's entry of each shown name: its program path.
    std::map<std::string, std::string> scanned() {
        auto installed = make_installed_programs();
        std::map<std::string, std::string> out;
        for (const auto& app : domain::scan_installed_apps(*installed)) {
            out[app.display_name] = app.display_icon;
        }
        return out;
    }

    void expect_icon(const std::string& program, Colour c) {
        auto drawn = make_icon_drawer()->draw(program);
        ASSERT_TRUE(drawn.has_value()) << program << ": " << drawn.error();
        test::expect_pixel(drawn->at(kIconDrawSize / 2, kIconDrawSize / 2), c, program);
    }

    test::TempDir dir_;
    fs::path root_, system_fp_, user_fp_;
    // The session names the system installation's exports and snapd's folder
    // (as their login scripts add them), not the user installation's.
    test::ScopedEnv home_{"HOME", (dir_.path() / "home").c_str()};
    test::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_.path() / "data-home").c_str()};
    test::ScopedEnv data_dirs_{
        "XDG_DATA_DIRS", (dir_.path().string() + "/share:" + dir_.path().string() +
                          "/flatpak/exports/share/:" + dir_.path().string() + "/snapd-desktop")
                             .c_str()};
    test::ScopedEnv path_{"PATH", (dir_.path() / "usr/bin").c_str()};
};

TEST_F(SandboxedAppsTest, EntriesComeBackAsTheirOwnAppsWithTheirIcons) {
    auto programs = scanned();
    std::string notes = launcher(system_fp_, "org.example.Notes").string();
    std::string paint = launcher(user_fp_, "org.example.Paint").string();
    std::string chat = (root_ / "snap/bin/chat").string();
    EXPECT_EQ(programs, (std::map<std::string, std::string>{
                            {"Chat", chat},
                            {"Chat Viewer", (root_ / "snap/bin/chat.viewer").string()},
                            {"Editor", (root_ / "usr/bin/editor").string()},
                            {"Notes", notes},
                            {"Paint", paint},
                        }));
    // Each names its app, not the launcher they share, as the Apps page keys it.
    EXPECT_EQ(domain::exe_basename(programs["Notes"]), "org.example.notes");
    EXPECT_EQ(domain::exe_basename(programs["Chat Viewer"]), "chat.viewer");
    EXPECT_EQ(domain::exe_file_stem(domain::program_key(notes)), "notes");

    expect_icon(notes, {200, 0, 0});
    // The user installation's icon, though the session does not name its folder.
    expect_icon(paint, {0, 0, 200});
    expect_icon(chat, {0, 160, 0});
}

// A process that sees `root` as its root folder: in a mount namespace of its
// own, the system's /usr is bound into `root` and sleep runs chrooted there.
pid_t spawn_in_root(const fs::path& root) {
    for (const char* link : {"bin", "lib", "lib64"}) {
        fs::create_symlink(std::string("usr/") + link, root / link);
    }
    fs::create_directories(root / "usr");
    std::string script = "/usr/bin/mount --rbind /usr '" + (root / "usr").string() +
                         "' && exec /usr/sbin/chroot '" + root.string() + "' /usr/bin/sleep 60";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/unshare", "unshare", "--mount", "--propagation", "private", "/bin/sh",
                "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

class SandboxedProcessTest : public SandboxedAppsTest {
  protected:
    void SetUp() override {
        SandboxedAppsTest::SetUp();
        if (::getuid() != 0 || !fs::exists("/usr/bin/unshare")) {
            GTEST_SKIP() << "a sandbox's root needs root and unshare";
        }
    }
    void TearDown() override {
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool reaped(pid_t pid) {
        bool done = test::wait_for([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
        if (done) std::erase(children_, pid);
        return done;
    }
    std::vector<pid_t> children_;
};

TEST_F(SandboxedProcessTest, AFlatpakProcessIsItsAppForTheMonitorAndTheCloser) {
    fs::path sandbox = root_ / "sandbox";
    write(sandbox / ".flatpak-info",
          "[Application]\nname=org.example.Notes\n\n[Instance]\napp-path=" + system_fp_.string() +
              "/app/org.example.Notes/x86_64/stable/0123abcd/files\n");
    pid_t pid = spawn_in_root(sandbox);
    children_.push_back(pid);
    auto info = "/proc/" + std::to_string(pid) + "/root/.flatpak-info";
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(info); })) << "the sandbox never started";

    std::string notes = scanned()["Notes"];
    ASSERT_FALSE(notes.empty());
    // The reader and the list key it as the installed entry, not as sleep.
    EXPECT_EQ(program_path_of(static_cast<uint32_t>(pid)).value_or("<none>"), notes);
    auto table = make_process_table();
    std::optional<std::string> listed;
    for (const auto& p : table->snapshot()) {
        if (p.pid == static_cast<uint32_t>(pid)) listed = p.exe_path;
    }
    EXPECT_EQ(listed, notes);

    // A limit on the Apps page's key (the file name) closes it.
    Sleeper sleeper(0.01);
    EXPECT_EQ(domain::kill_process_by_path(table.get(), sleeper, domain::exe_basename(notes)), 1u);
    EXPECT_TRUE(reaped(pid));
}

// The cgroup v2 hierarchy, when this system mounts one.
std::optional<fs::path> cgroup2_mount() {
    std::istringstream mounts(test::read_small_file("/proc/self/mounts"));
    std::string device, point, type;
    std::string rest;
    while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
        if (type == "cgroup2") return fs::path(point);
    }
    return std::nullopt;
}

TEST_F(SandboxedProcessTest, ASnapProcessIsTheAppItsCgroupNames) {
    auto hierarchy = cgroup2_mount();
    if (!hierarchy) GTEST_SKIP() << "no cgroup v2 hierarchy here";
    if (fs::exists("/snap") || fs::exists("/var/lib/snapd/snap")) GTEST_SKIP() << "snapd is here";
    // As snapd makes one per run of an app.
    fs::path scope = *hierarchy / ("snap.qv-chat-" + std::to_string(::getpid()) +
                                   ".viewer-2d1c0ab2-9b9f-4e4f-a3e8-f7c5f1c0d1e1.scope");
    std::error_code ec;
    if (!fs::create_directory(scope, ec)) GTEST_SKIP() << "cannot make a cgroup: " << ec.message();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    children_.push_back(pid);
    std::ofstream procs(scope / "cgroup.procs");
    procs << pid << std::endl;
    ASSERT_TRUE(procs.good()) << "cannot move the child into " << scope;

    std::string expected = "/snap/bin/qv-chat-" + std::to_string(::getpid()) + ".viewer";
    EXPECT_EQ(program_path_of(static_cast<uint32_t>(pid)).value_or("<none>"), expected);
    // Outside such a cgroup it is the program it runs.
    EXPECT_EQ(program_path_of(static_cast<uint32_t>(::getpid())).value_or("<none>"),
              fs::read_symlink("/proc/self/exe").string());

    ::kill(pid, SIGKILL);
    EXPECT_TRUE(reaped(pid));
    EXPECT_TRUE(test::wait_for([&] { return fs::remove(scope, ec); })) << ec.message();
}

}  // namespace
}  // namespace quorvel::platform
