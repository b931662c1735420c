// Where the history copies go and what happens to those a killed read left:
// the temporary folder is shared, so the copies live in a private folder of
// ours, and nothing planted under its name is ever used.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "domain/browser_history/history_fixture.h"
#include "domain/browser_history/history_reader.h"
#include "support/loopback.h"

namespace quorvel::test {
namespace {

using domain::BrowserDomainVisit;
using domain::HistoryKind;
using domain::HistorySource;

// A process that stays alive until the test ends it.
class Sleeper {
  public:
    Sleeper() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Sleeper() { end(); }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    pid_t pid() const { return pid_; }
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

std::string copy_name(const std::string& label, long pid, int n) {
    return "quorvel-history-" + label + "-" + std::to_string(pid) + "-History-" +
           std::to_string(n) + ".sqlite";
}

class HistoryCopies : public HistoryTest {
  protected:
    HistoryCopies() { write_chromium(source_, {{"https://example.com/", chromium_time(60)}}); }

    domain::BrowserVisits read() {
        return domain::read_history_sources(
            {{"Chromium", source_, "History", HistoryKind::Chromium}}, 0);
    }

    static std::vector<BrowserDomainVisit> expected_visits() {
        return {{"example.com", 1, "1970-01-01T00:01:00Z", "Chromium"}};
    }

    std::string own_name() const { return copies_.filename().string(); }

    fs::path source_ = root_.path() / "Chromium" / "History";
};

TEST_F(HistoryCopies, WhatAKilledReadLeftGoesAtTheNextRead) {
    // A read killed while it held its copy and the companions.
    db::Connection browser = write_chromium(
        local_history("Live"), {{"https://live.com/", chromium_time(9)}}, Journal::Wal);
    fs::path live_source = local_history("Live");
    int code = run_in_child([&] {
        if (!domain::copy_history_db(live_source, "Live", "History")) return 1;
        ::raise(SIGKILL);
        return 2;
    });
    ASSERT_EQ(code, -1);  // died of the signal
    std::vector<std::string> killed = tmp_files();
    ASSERT_EQ(killed.size(), 3u) << ::testing::PrintToString(killed);
    std::string killed_name = fs::path(killed.front()).filename().string();
    long dead_pid = std::stol(killed_name.substr(std::string("quorvel-history-Live-").size()));

    // Copies of a process still running are its own business; a copy named
    // after this process that no read holds is a leftover of an earlier one
    // with the same id; a file named otherwise is not ours to judge.
    Sleeper other;
    std::string live = copy_name("Other", other.pid(), 3);
    write_file(copies_ / live, "in use elsewhere");
    write_file(copies_ / (live + "-wal"), "in use elsewhere");
    write_file(copies_ / copy_name("Same id", ::getpid(), 999999), "left by an earlier run");
    write_file(copies_ / "notes.txt", "not a copy");
    write_file(copies_ / "quorvel-history-x.sqlite", "no process named");
    // A single-copy folder of a dead process is removed whole; one that is not
    // private, or another user's, is left as it is.
    std::string prefix = own_name() + "-" + std::to_string(dead_pid) + "-";
    fs::path dead_folder = tmp_ / (prefix + "aB3xYz");
    write_file(dead_folder / copy_name("Gone", dead_pid, 0), "left");
    fs::permissions(dead_folder, fs::perms::owner_all);
    fs::path open_folder = tmp_ / (prefix + "0penXx");
    write_file(open_folder / copy_name("Gone", dead_pid, 1), "left");
    fs::permissions(open_folder, fs::perms::all);
    fs::path foreign_folder = tmp_ / (prefix + "f0reig");
    write_file(foreign_folder / copy_name("Gone", dead_pid, 2), "left");
    fs::permissions(foreign_folder, fs::perms::owner_all);
    ASSERT_EQ(::chown(foreign_folder.c_str(), 65534, 65534), 0);

    auto visits = read();
    EXPECT_EQ(visits.visits, expected_visits());
    EXPECT_TRUE(visits.errors.empty());
    std::string own = own_name() + "/";
    // The read's own copy is kept for the next one.
    std::vector<std::string> ours = tmp_files();
    std::erase_if(ours, [&](const std::string& f) {
        return !f.starts_with(own + "quorvel-history-Chromium-" + std::to_string(::getpid()));
    });
    ASSERT_EQ(ours.size(), 1u) << ::testing::PrintToString(ours);
    std::vector<std::string> kept = {
        ours.front(),
        fs::path(prefix + "0penXx") / copy_name("Gone", dead_pid, 1),
        fs::path(prefix + "f0reig") / copy_name("Gone", dead_pid, 2),
        own + "notes.txt",
        own + "quorvel-history-x.sqlite",
        own + live,
        own + live + "-wal",
    };
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(tmp_files(), kept);

    // Once that process has ended its copies are leftovers too.
    other.end();
    EXPECT_EQ(read().visits, expected_visits());
    std::erase_if(kept, [&](const std::string& f) { return f.find(live) != std::string::npos; });
    EXPECT_EQ(tmp_files(), kept);
}

// The one main copy below the temporary folder (companions aside), with its inode and mtime.
struct CopyIdentity {
    std::string name;
    ino_t inode = 0;
    int64_t mtime_ns = 0;
    bool operator==(const CopyIdentity&) const = default;
};

TEST_F(HistoryCopies, ASourceIsCopiedAgainOnlyWhenItOrItsWalChanged) {
    auto identity = [&]() -> CopyIdentity {
        std::vector<std::string> mains = tmp_files();
        std::erase_if(mains, [](const std::string& f) { return !f.ends_with(".sqlite"); });
        EXPECT_EQ(mains.size(), 1u) << ::testing::PrintToString(mains);
        if (mains.size() != 1) return {};
        struct stat st {};
        EXPECT_EQ(::stat((tmp_ / mains.front()).c_str(), &st), 0);
        return {mains.front(), st.st_ino,
                static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    };
    auto source_stat = [&](const std::string& suffix) {
        struct stat st {};
        EXPECT_EQ(::stat((source_.string() + suffix).c_str(), &st), 0);
        return std::pair{st.st_size, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1'000'000'000};
    };
    int visit = 60;
    std::vector<BrowserDomainVisit> expected = expected_visits();
    fs::remove(source_);
    // A running browser: what it writes stays in the -wal file.
    db::Connection browser =
        write_chromium(source_, {{"https://example.com/", chromium_time(60)}}, Journal::Wal);

    struct Case {
        std::string change;
        std::function<void()> make;
        bool copied_again;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"a visit, in the -wal only",
         [&] {
             auto main_before = source_stat("");
             ASSERT_TRUE(browser
                             .execute("INSERT INTO urls (url, last_visit_time) VALUES (?1, ?2)",
                                      std::string("https://example.com/"), chromium_time(++visit))
                             .has_value());
             ASSERT_EQ(source_stat(""), main_before);
             expected = {{"example.com", static_cast<uint32_t>(visit - 59),
                          domain::format_utc_timestamp(visit), "Chromium"}};
         },
         true},
        {"nothing again", [] {}, false},
        {"the main file written back",
         [&] {
             auto wal_before = source_stat("-wal");
             ASSERT_TRUE(browser.execute_batch("PRAGMA wal_checkpoint(FULL)").has_value());
             ASSERT_EQ(source_stat("-wal"), wal_before);
         },
         true},
        {"the main file's time only",
         [&] {
             struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, source_.c_str(), times, 0), 0);
         },
         true},
    };
    EXPECT_EQ(read().visits, expected);
    CopyIdentity last = identity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        auto visits = read();
        EXPECT_EQ(visits.visits, expected);
        EXPECT_TRUE(visits.errors.empty());
        CopyIdentity now = identity();
        if (c.copied_again) {
            // A new copy under a new name; the old one is gone.
            EXPECT_NE(now.name, last.name);
        } else {
            EXPECT_EQ(now, last);
        }
        last = now;
    }

    // A copy that is gone is made again; one that cannot be read is not kept.
    fs::remove(tmp_ / last.name);
    EXPECT_EQ(read().visits, expected);
    EXPECT_NE(identity().name, last.name);
    browser = write_chromium(root_.path() / "unused", {});
    fs::remove(source_.string() + "-wal");
    fs::remove(source_.string() + "-shm");
    write_file(source_, std::string(4096, 'x'));
    EXPECT_EQ(read().errors.size(), 1u);
    EXPECT_EQ(tmp_files(), std::vector<std::string>{});
}

TEST_F(HistoryCopies, NothingPlantedUnderTheFolderNameIsUsed) {
    fs::path elsewhere = root_.path() / "elsewhere";
    struct Case {
        std::string name;
        std::function<void()> plant;
        // True when the planted thing is still as it was planted, and empty.
        std::function<bool()> untouched;
    };
    const Case cases[] = {
        {"a link to a private folder of ours",
         [&] {
             fs::create_directories(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, copies_);
         },
         [&] { return fs::is_symlink(copies_) && fs::is_empty(elsewhere); }},
        {"another user's private folder",
         [&] {
             fs::create_directory(copies_);
             fs::permissions(copies_, fs::perms::owner_all);
             ASSERT_EQ(::chown(copies_.c_str(), 65534, 65534), 0);
         },
         [&] {
             struct stat st {};
             return ::lstat(copies_.c_str(), &st) == 0 && st.st_uid == 65534 &&
                    fs::is_empty(copies_);
         }},
        {"a folder of ours that others may enter",
         [&] {
             fs::create_directory(copies_);
             fs::permissions(copies_, fs::perms::all);
         },
         [&] {
             return fs::status(copies_).permissions() == fs::perms::all && fs::is_empty(copies_);
         }},
        {"a file", [&] { write_file(copies_, "planted"); },
         [&] { return fs::is_regular_file(copies_) && read_file(copies_) == "planted"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(copies_);
        fs::remove_all(elsewhere);
        c.plant();

        // The copy goes to a fresh private folder of its own instead.
        auto copy = domain::copy_history_db(source_, "Chromium", "History");
        ASSERT_TRUE(copy.has_value()) << copy.error().reason;
        fs::path folder = copy->parent_path();
        EXPECT_EQ(folder.parent_path(), tmp_);
        EXPECT_TRUE(folder.filename().string().starts_with(own_name() + "-" +
                                                           std::to_string(::getpid()) + "-"))
            << folder;
        EXPECT_FALSE(fs::is_symlink(folder));
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
        EXPECT_TRUE(c.untouched());
        fs::remove_all(folder);

        // A whole read works the same and leaves only the copy it keeps, in a
        // private folder of its own.
        auto visits = read();
        EXPECT_EQ(visits.visits, expected_visits());
        EXPECT_TRUE(visits.errors.empty());
        EXPECT_TRUE(c.untouched());
        std::vector<std::string> files = tmp_files();
        std::erase(files, own_name());  // the planted file itself
        ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
        fs::path kept = tmp_ / files.front();
        EXPECT_TRUE(kept.parent_path().filename().string().starts_with(
            own_name() + "-" + std::to_string(::getpid()) + "-"))
            << kept;
        EXPECT_EQ(fs::status(kept.parent_path()).permissions(), fs::perms::owner_all);
    }
}

}  // namespace
}  // namespace quorvel::test
