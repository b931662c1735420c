// The commands that read files, start or close programs, or write the hosts
// file answer from a worker: the thread that stands for the event loop gets
// its calls back at once and keeps answering the database-only ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "app/commands/dispatcher.h"
#include "common/image.h"
#include "platform/icons.h"
#include "support/dispatch.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A home of the test's own: no browser history, program or setting of the
// machine's is read.
class WorkerCommandsTest : public test::DispatchTest {
  protected:
    // Each variable points into the temporary directory; PATH holds only its bin directory, where
    // the FIFO test puts its qv-editor script. LOCALAPPDATA and APPDATA are given nullptr.
    WorkerCommandsTest()
        : home_("HOME", (dir_.path() / "home").c_str()),
          config_("XDG_CONFIG_HOME", (dir_.path() / "home" / ".config").c_str()),
          data_home_("XDG_DATA_HOME", (dir_.path() / "home" / ".local" / "share").c_str()),
          data_dirs_("XDG_DATA_DIRS", share().c_str()),
          path_("PATH", (dir_.path() / "bin").c_str()),
          tmp_("TMPDIR", dir_.path().c_str()),
          local_app_data_("LOCALAPPDATA", nullptr),
          app_data_("APPDATA", nullptr) {}

    // Used both as XDG_DATA_DIRS and as the parent of the applications directory in the FIFO test.
    fs::path share() const { return dir_.path() / "share"; }

    // Members are built in declaration order and every ScopedEnv path comes from dir_.path(), so
    // dir_ must stay declared before them.
    test::TempDir dir_;
    test::ScopedEnv home_, config_, data_home_, data_dirs_, path_, tmp_, local_app_data_, app_data_;
};

struct Call {
    std::string_view name;
    // JSON text, parsed by reach just before the call.
    std::string args;
};

// The thread a call's answer came from, and whether it came before invoke returned.
struct Reached {
    // Id of the thread on which the reply callback ran.
    std::thread::id thread;
    // True when the reply was already set by the moment invoke returned, that is, when it was
    // given synchronously.
    bool before_return = false;
    // What invoke returned.
    bool handled = false;
};

Reached reach(Dispatcher& dispatcher, const Call& c) {
    Json args = Json::parse(c.args);
    // Shared ownership keeps the promise alive if a late reply arrives after reach has given up
    // and returned.
    auto answer = std::make_shared<std::promise<std::thread::id>>();
    auto answered = answer->get_future();
    Reached r;
    r.handled = dispatcher.invoke(CommandCall{c.name, &args}, [answer](CommandReply) {
        answer->set_value(std::this_thread::get_id());
    });
    // A zero wait right after invoke returns can only see a reply set synchronously inside invoke.
    r.before_return = answered.wait_for(0s) == std::future_status::ready;
    // The 30 s bound turns a command that never answers into a test failure instead of a hang.
    if (answered.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << c.name << " gave no answer";
        return r;
    }
    r.thread = answered.get();
    return r;
}

TEST_F(WorkerCommandsTest, CommandsThatLeaveTheDatabaseAnswerFromAWorker) {
    const Call off_the_loop[] = {
        {"get_today_website_visits", "{}"},
        {"read_visits_all", "{}"},
        {"get_website_suggestion", "{}"},
        {"scan_installed_apps", "{}"},
        {"app_icon_data_url_candidates", R"({"paths": ["/nowhere/qv"]})"},
        {"lookup_app_icons", R"({"basenames": []})"},
        {"kill_process_by_path", R"({"path": "/nowhere/qv"})"},
        {"evaluate_context_rules_now", "{}"},
        {"set_windows_focus_assist", R"({"enabled": false})"},
        {"get_autostart_enabled", "{}"},
        {"set_autostart_enabled", R"({"enabled": false})"},
        {"apply_website_blocklist", R"({"domains": []})"},
        {"apply_stored_blocklist", "{}"},
        {"block_blocked_site_temporarily",
         R"({"site": "a.example", "durationMinutes": 1, "locked": false})"},
        {"unblock_blocked_site_temporarily", R"({"site": "a.example", "durationMinutes": 1})"},
        {"factory_reset", "{}"},
    };
    // before_return is not checked here, since a worker may answer before or after invoke returns;
    // only the answering thread matters.
    for (const Call& c : off_the_loop) {
        Reached r = reach(*dispatcher_, c);
        EXPECT_TRUE(r.handled) << c.name;
        // The test thread stands for the event loop, so any other id means a worker answered.
        EXPECT_NE(r.thread, std::this_thread::get_id()) << c.name;
    }
    // Database work stays on the loop, in the order it was asked for.
    const Call on_the_loop[] = {
        {"get_setting", R"({"key": "theme"})"},
        {"list_apps", "{}"},
        {"add_blocked_website", R"({"domain": "b.example"})"},
        {"backfill_onboarding_data", "{}"},
        {"set_dnd_enabled", R"({"enabled": true})"},
        {"lookup_favicons", R"({"domains": []})"},
    };
    for (const Call& c : on_the_loop) {
        Reached r = reach(*dispatcher_, c);
        // These must answer synchronously, on the calling thread, before invoke returns.
        EXPECT_TRUE(r.before_return) << c.name;
        EXPECT_EQ(r.thread, std::this_thread::get_id()) << c.name;
    }
}

// Opening a FIFO for writing without waiting: succeeds only while a reader
// waits in its open, which then goes on and reads the end of the file.
void release_readers(const fs::path& fifo) {
    // A non-blocking open for writing fails with ENXIO when no reader has the FIFO open, so with
    // no reader this does nothing. Closing at once gives a waiting reader end of file.
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

TEST_F(WorkerCommandsTest, AFifoAmongTheDesktopEntriesHoldsNeitherTheLoopNorTheAnswer) {
    // An icon drawer is installed so that the icon command can render the PNG named by the desktop
    // entry.
    platform_.facilities.icons = platform::make_icon_drawer();
    fs::path apps = share() / "applications";
    fs::create_directories(apps);
    fs::create_directories(dir_.path() / "bin");
    // Listed before the program's own entry.
    fs::path fifo = apps / "a-x.desktop";
    // A reader that opens this FIFO blocks in open until some writer opens it too.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path exe = dir_.path() / "bin" / "qv-editor";
    std::ofstream(exe) << "#!/bin/sh\n";
    // The script is made executable so that Exec=qv-editor can be found through PATH, which points
    // at this bin directory.
    fs::permissions(exe, fs::perms::owner_all);
    fs::path icon = dir_.path() / "qv-editor.png";
    // A 32x32 solid image, written to the absolute path that the entry's Icon= names.
    auto png = encode_png(RgbaImage::filled(32, 32, 0, 0, 200, 255));
    ASSERT_TRUE(png.has_value());
    std::ofstream(icon, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
    std::ofstream(apps / "z-editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=QV Editor\nExec=qv-editor %F\nIcon="
        << icon.string() << "\n";

    struct Case {
        Call call;
        std::function<bool(const test::Answer&)> answered_right;
    };
    // The icon lookup must return a PNG data URL for the executable. The scan must list exactly
    // one application, so the FIFO entry adds nothing.
    const Case cases[] = {
        {{"app_icon_data_url_candidates", Json{{"paths", {exe.string()}}}.dump()},
         [](const test::Answer& a) {
             return a.ok && a.value.is_string() &&
                    a.value.get<std::string>().starts_with("data:image/png;base64,");
         }},
        {{"scan_installed_apps", "{}"},
         [](const test::Answer& a) {
             return a.ok && a.value.is_array() && a.value.size() == 1 &&
                    a.value[0]["display_name"] == "QV Editor";
         }},
    };
    for (const Case& c : cases) {
        auto answer = std::make_shared<std::promise<CommandReply>>();
        auto answered = answer->get_future();
        std::atomic<bool> loop_free = false;
        test::Answer setting;
        // The event loop: the slow call, then a database one that must answer at once.
        std::thread loop([&] {
            Json args = Json::parse(c.call.args);
            dispatcher_->invoke(CommandCall{c.call.name, &args},
                                [answer](CommandReply r) { answer->set_value(r); });
            setting = call("get_setting", R"({"key": "theme"})");
            loop_free = true;
        });
        bool free = test::wait_for([&] { return loop_free.load(); }, 10s);
        EXPECT_TRUE(free) << c.call.name << " held the loop";
        // If the loop is held, the FIFO's reader is released repeatedly so the thread can finish
        // and the join below does not hang.
        if (!free) {
            test::wait_for(
                [&] {
                    release_readers(fifo);
                    return loop_free.load();
                },
                30s);
        }
        // The join must come before setting is read, because the loop thread writes it.
        loop.join();
        EXPECT_TRUE(setting.handled && setting.ok) << c.call.name;

        // The reply may still be blocked on the FIFO in a worker even though the loop is free; the
        // reader is released again so the test can end.
        if (answered.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << c.call.name << " is stuck on the FIFO";
            test::wait_for(
                [&] {
                    release_readers(fifo);
                    return answered.wait_for(0s) == std::future_status::ready;
                },
                30s);
        }
        ASSERT_EQ(answered.wait_for(0s), std::future_status::ready) << c.call.name;
        CommandReply r = answered.get();
        // handled is set to true here because invoke was reached and this reply came through its
        // callback.
        test::Answer a{true, r.ok, Json::parse(r.body)};
        EXPECT_TRUE(c.answered_right(a)) << c.call.name << ": " << r.body;
    }
}

}  // namespace
}  // namespace quorvel::app
