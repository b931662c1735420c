/*
 * Tests that a failed open_database is sorted by classify_open_failure into kinds such as Damaged,
 * NotADatabase, ReadOnlyFolder, ReadOnlyFile, DiskFull and Other. It also tests that aside_path
 * and move_aside pick a free name and move a file together with its companions. Each case builds a
 * fresh database in its own TempDir with make_database, then damages or restricts it and reads the
 * kind through outcome_of_opening. Read-only and full file systems are made inside a forked child
 * that has private user and mount namespaces (in_private_mounts), so the mounts need no privileges
 * and vanish when the child exits; the child sends its answer back as text over a pipe.
 * answer_within also runs a body in a child, but kills it after a time bound, so an open that
 * blocks comes back as "hung" instead of stalling the suite.
 */
#include "db/open_failure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/failed_start.h"
#include "db/database.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::db {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Unit of the cuts and overwrites below; each offset is rounded down to a multiple of it, so
// damage lands on whole pages.
constexpr size_t kPage = 4096;

std::string read_file(const std::string& path) {
    return test::read_small_file(path);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The same seed always gives the same bytes, so a failing case repeats exactly; each byte is the
// low 8 bits of one mt19937 draw, and every case uses its own seed.
std::string garbage(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
    return bytes;
}

// A database as the program leaves it (closed, its log folded in) holding a
// few hundred pages of rows.
void make_database(const std::string& path) {
    // ASSERT_* inside this void helper returns only from the helper, so a failed open skips the
    // rows and the caller's size check reports it.
    auto db = open_database(path);
    ASSERT_TRUE(db.has_value()) << db.error().display();
    // Every statement goes through the guard that lock() hands out, and the guard lives until the
    // helper returns.
    auto guard = (*db)->lock();
    // All 4000 inserts sit in one explicit transaction, so they are written in one commit instead
    // of 4000.
    ASSERT_TRUE(guard->execute_batch("BEGIN").has_value());
    // 4000 rows with distinct ids and names make the file larger than 100 pages, which the damage
    // test asserts before spoiling it.
    for (int i = 0; i < 4000; ++i) {
        ASSERT_TRUE(guard
                        ->execute("INSERT INTO foreground_usage (bundle_id, display_name, date, "
                                  "seconds) VALUES (?1, ?2, '2024-05-01', ?3)",
                                  fmt::format("/usr/bin/program-{:05}", i),
                                  fmt::format("Program number {}", i), int64_t{i})
                        .has_value());
    }
    ASSERT_TRUE(guard->execute_batch("COMMIT").has_value());
}

// Why open_database(path) fails, or "opened".
std::string outcome_of_opening(const std::string& path) {
    auto db = open_database(path);
    if (db) return "opened";
    // classify_open_failure gets both the error and the path, and kind_name turns the kind into
    // the text that the cases compare against.
    return std::string(kind_name(classify_open_failure(db.error(), path)));
}

// One way to spoil a finished database file, and the kind name that opening it is expected to
// report.
struct DamageCase {
    const char* name;
    std::function<void(const std::string& path)> damage;
    const char* expected;
};

TEST(OpenFailureTest, DamageFoundAtOpenIsSorted) {
    const std::vector<DamageCase> cases = {
        {"cut in half",
         [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2 / kPage * kPage); },
         "Damaged"},
        {"cut inside a page",
         [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2 + 100); }, "Damaged"},
        {"cut inside the header", [](const std::string& p) { fs::resize_file(p, 50); }, "Damaged"},
        {"garbage throughout", [](const std::string& p) { write_file(p, garbage(8 * kPage, 1)); },
         "NotADatabase"},
        {"garbage over the first page",
         [](const std::string& p) {
             // Opening in|out without trunc keeps the file's length, so only the first page is
             // overwritten and the rest of the file stays as it was.
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f << garbage(kPage, 2);
         },
         "NotADatabase"},
        // Nothing the schema steps read: only the quick check finds it.
        {"4 KiB of garbage in the middle",
         [](const std::string& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             // The middle of the file, rounded down to a page boundary: a 130-page file gives
             // 130/2 = page 65, byte 266240.
             f.seekp(static_cast<std::streamoff>(fs::file_size(p) / kPage / 2 * kPage));
             f << garbage(kPage, 3);
         },
         "Damaged"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so no case sees another case's file or its companions.
        TempDir dir;
        std::string path = dir.file("quorvel.sqlite");
        make_database(path);
        // Makes sure the file is large enough that a cut in half, or a page overwritten in the
        // middle, leaves the header page whole.
        ASSERT_GT(fs::file_size(path), 100 * kPage);
        c.damage(path);
        EXPECT_EQ(outcome_of_opening(path), c.expected);
    }
}

// A plain file stands where a folder of the path should be, so the open fails for a reason none of
// the specific kinds covers.
TEST(OpenFailureTest, AFailureThatIsNoneOfTheseIsOther) {
    TempDir dir;
    // A file where the data folder should be.
    write_file(dir.file("com.quorvel.app"), "x");
    EXPECT_EQ(outcome_of_opening(dir.file("com.quorvel.app/quorvel.sqlite")), "Other");
}

// Runs `body` in a child process with a user and mount namespace of its own,
// where it may mount (a read-only bind, a small tmpfs) without privileges and
// unseen by any other process; mounts end with it. Answers what `body`
// answered; none when this system refuses such namespaces.
std::optional<std::string> in_private_mounts(const std::function<std::string()>& body) {
    // Exit code by which the child reports that the namespace could not be set up, kept apart from
    // a body that failed.
    constexpr int kRefused = 77;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    // Taken in the parent, before unshare, so the maps written in the child name the real outer
    // ids.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Writes the whole text to a /proc file in one write; a short write counts as a failure.
        auto put = [](const char* file, const std::string& text) {
            int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            bool ok = fd >= 0 &&
                      ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        // The order is required: setgroups must be denied before an unprivileged process may write
        // gid_map, and the two maps make the caller root inside the namespace so that mount is
        // allowed. Marking / recursively private keeps the test's mounts from spreading outside.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", fmt::format("0 {} 1", uid)) ||
            !put("/proc/self/gid_map", fmt::format("0 {} 1", gid)) ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(kRefused);
        }
        // A throw from body becomes the answer text, so it reaches the parent's EXPECT as a
        // mismatch instead of silently ending the child.
        std::string answer;
        try {
            answer = body();
        } catch (const std::exception& e) {
            answer = std::string("exception: ") + e.what();
        }
        (void)!::write(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // Reads until EOF, which comes when the child exits and its write end closes; reading before
    // waitpid keeps a long answer from blocking the child on a full pipe.
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kRefused) return std::nullopt;
    // A signal or any other nonzero exit gives a fixed text, which no case expects.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
    return answer;
}

// GTEST_SKIP returns from the whole test, so when it fires inside a loop, the later cases are not
// run either.
#define SKIP_WITHOUT_NAMESPACES(answer)                                                     \
    if (!(answer))                                                                          \
    GTEST_SKIP() << "this system refuses a private user and mount namespace (unshare), so " \
                    "no read-only or full file system can be made without privileges"

// A plain bind cannot take MS_RDONLY in the same call, so the path is first bound onto itself and
// that bind is then remounted read-only. This works on a file or a folder, and answers empty on
// success or the errno text.
std::string make_read_only(const std::string& target) {
    if (::mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        return std::string("mount failed: ") + std::strerror(errno);
    }
    return {};
}

// A small tmpfs at `folder`, then a file that takes every byte left on it.
std::string mount_full_disk(const std::string& folder, const std::function<void()>& before_fill) {
    // The 4 MiB limit keeps the filling short.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m") != 0) {
        return std::string("mount failed: ") + std::strerror(errno);
    }
    // Runs on the fresh tmpfs so that a database can be put there before the space runs out.
    before_fill();
    int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    static const char kBlock[kPage] = {};
    // Writes whole blocks first, then single bytes, so the last partial block is also taken and no
    // byte is left free.
    while (::write(fd, kBlock, sizeof kBlock) > 0) {
    }
    while (::write(fd, kBlock, 1) > 0) {
    }
    // Only ENOSPC from the last one-byte write shows the disk is full; any other errno becomes the
    // answer and fails the case.
    int error = errno;
    ::close(fd);
    return error == ENOSPC ? "" : std::string("filling stopped on ") + std::strerror(error);
}

// prepare runs in the parent before the fork, and mount runs in the child just before the open.
struct MountCase {
    const char* name;
    // Prepares `root` (a folder of the test's own) and answers the database path.
    std::function<std::string(const std::string& root)> prepare;
    // Runs inside the namespace before opening; answers an error text or "".
    std::function<std::string(const std::string& root, const std::string& path)> mount;
    const char* expected;
};

TEST(OpenFailureTest, ReadOnlyAndFullFileSystemsAreToldApart) {
    const std::vector<MountCase> cases = {
        {"a read-only data folder holding the database",
         [](const std::string& root) {
             fs::create_directories(root + "/data");
             make_database(root + "/data/quorvel.sqlite");
             return root + "/data/quorvel.sqlite";
         },
         [](const std::string& root, const std::string&) { return make_read_only(root + "/data"); },
         "ReadOnlyFolder"},
        {"a read-only data folder without a database yet",
         [](const std::string& root) {
             fs::create_directories(root + "/data");
             return root + "/data/quorvel.sqlite";
         },
         [](const std::string& root, const std::string&) { return make_read_only(root + "/data"); },
         "ReadOnlyFolder"},
        {"a read-only parent where the data folder is to be made",
         [](const std::string& root) {
             fs::create_directories(root + "/share");
             // The data folder does not exist yet, so the open has to create it under a read-only
             // parent.
             return root + "/share/com.quorvel.app/quorvel.sqlite";
         },
         [](const std::string& root, const std::string&) {
             return make_read_only(root + "/share");
         },
         "ReadOnlyFolder"},
        {"a read-only database file in a folder that can be written",
         [](const std::string& root) {
             make_database(root + "/quorvel.sqlite");
             return root + "/quorvel.sqlite";
         },
         [](const std::string&, const std::string& path) { return make_read_only(path); },
         "ReadOnlyFile"},
        {"a full disk under an existing database",
         [](const std::string& root) {
             fs::create_directories(root + "/disk");
             return root + "/disk/quorvel.sqlite";
         },
         [](const std::string& root, const std::string& path) {
             // The database is made after the tmpfs is mounted and before it fills, because the
             // tmpfs would hide anything put in the folder earlier.
             return mount_full_disk(root + "/disk", [&] { make_database(path); });
         },
         "DiskFull"},
        {"a full disk where a new database is to be made",
         [](const std::string& root) {
             fs::create_directories(root + "/disk");
             // The data folder is not made, so the open has to create it on a disk with no space
             // left.
             return root + "/disk/data/quorvel.sqlite";
         },
         [](const std::string& root, const std::string&) {
             return mount_full_disk(root + "/disk", [] {});
         },
         "DiskFull"},
    };
    for (const MountCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string root = dir.path().string();
        std::string path = c.prepare(root);
        // The mount and the open both run in the child, so the mounts exist only for this one
        // open.
        auto answer = in_private_mounts([&]() -> std::string {
            if (std::string failed = c.mount(root, path); !failed.empty()) return failed;
            return outcome_of_opening(path);
        });
        SKIP_WITHOUT_NAMESPACES(answer);
        EXPECT_EQ(*answer, c.expected);
    }
}

// aside_path answers the first name in the order base, base.2, base.3 for which neither the name
// nor any companion of it, such as -wal, -shm or -journal, exists.
TEST(OpenFailureTest, AsideNamesSkipEveryNameInUse) {
    struct Case {
        std::vector<std::string> present;
        std::string expected;
    };
    // The name that aside_path builds from the file name, ".damaged-" and the day text passed to
    // it.
    const std::string base = "quorvel.sqlite.damaged-2026-12-15";
    const std::vector<Case> cases = {
        {{}, base},
        {{base}, base + ".2"},
        {{base, base + ".2"}, base + ".3"},
        // A companion alone holds the name: the file it belongs to may come back.
        {{base + "-wal"}, base + ".2"},
        {{base + "-shm", base + ".2-journal"}, base + ".3"},
        // The first free name, even with later ones taken.
        {{base + ".2"}, base},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Each listed name is made as a tiny file; only the fact that it exists matters.
        for (const std::string& name : c.present) write_file(dir.file(name), "kept");
        EXPECT_EQ(aside_path(dir.file("quorvel.sqlite"), "2026-12-15"), dir.file(c.expected))
            << ::testing::PrintToString(c.present);
    }
}

TEST(OpenFailureTest, MovingAsideTakesTheCompanionsAndReplacesNothing) {
    TempDir dir;
    std::string path = dir.file("quorvel.sqlite");
    const std::string base = path + ".damaged-2026-12-15";
    // Left by an earlier move the same day.
    write_file(base, "earlier file");
    write_file(base + "-wal", "earlier log");
    write_file(path, "damaged file");
    write_file(path + "-wal", "its log");
    write_file(path + "-shm", "its index");

    // base and base-wal are taken, so the first free name is base.2, and the file and each
    // companion present are renamed to it.
    auto moved = move_aside(path, "2026-12-15");
    ASSERT_TRUE(moved.has_value()) << moved.error().display();
    EXPECT_EQ(*moved, base + ".2");
    EXPECT_EQ(read_file(base + ".2"), "damaged file");
    EXPECT_EQ(read_file(base + ".2-wal"), "its log");
    EXPECT_EQ(read_file(base + ".2-shm"), "its index");
    // A companion that did not exist is not created at the new name.
    EXPECT_FALSE(fs::exists(base + ".2-journal"));
    EXPECT_EQ(read_file(base), "earlier file");
    EXPECT_EQ(read_file(base + "-wal"), "earlier log");
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(fs::exists(path + suffix)) << suffix;
    }

    // Nothing to move: an error, and nothing made.
    auto again = move_aside(path, "2026-12-15");
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().display().find("(os error 2)"), std::string::npos)
        << again.error().display();
    EXPECT_FALSE(fs::exists(base + ".3"));
}

TEST(OpenFailureTest, ACompanionThatWillNotMovePutsEverythingBack) {
    TempDir dir;
    std::string path = dir.file("quorvel.sqlite");
    write_file(path, "damaged file");
    write_file(path + "-wal", "its log");
    write_file(path + "-shm", "its index");
    // Runs in a private namespace so that a bind mount can pin the -shm companion where it is.
    auto answer = in_private_mounts([&]() -> std::string {
        // A mount point cannot be renamed.
        if (::mount((path + "-shm").c_str(), (path + "-shm").c_str(), nullptr, MS_BIND, nullptr) !=
            0) {
            return std::string("mount failed: ") + std::strerror(errno);
        }
        // When -shm refuses to move after the others have moved, the test expects them all to be
        // renamed back.
        auto moved = move_aside(path, "2026-12-15");
        if (moved) return "moved to " + *moved;
        // Lists the folder from inside the child, while the mount is still there, writing each
        // entry as name=contents;
        std::string seen;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            seen += entry.path().filename().string() + "=" + read_file(entry.path()) + ";";
        }
        return seen;
    });
    SKIP_WITHOUT_NAMESPACES(answer);
    // Split on ';' and sorted, because the order of a directory listing is unspecified.
    std::vector<std::string> files;
    std::stringstream seen(*answer);
    for (std::string item; std::getline(seen, item, ';');) files.push_back(item);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"quorvel.sqlite-shm=its index",
                                               "quorvel.sqlite-wal=its log",
                                               "quorvel.sqlite=damaged file"}));
}

// What `body` answers in a child process, or "hung" when it has not answered
// within `bound`: the child is killed then, so a call that waits for ever
// cannot hold the test.
std::string answer_within(std::chrono::seconds bound, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // No try here: a throw ends the child without writing anything, and the parent then reads
        // EOF and an empty answer.
        std::string answer = body();
        (void)!::write(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!ended) {
        // Recomputed on every pass so the total wait never goes past the bound; ceil keeps a
        // remainder under a millisecond from rounding to 0 and ending the wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        // poll answering 0 means the time is up, and -1 means an error; both leave ended false, so
        // the child is killed.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
        char buf[4096];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) answer.append(buf, static_cast<size_t>(n));
        // A read of 0 is EOF, which comes when the child exits and closes its write end.
        ended = n <= 0;
    }
    ::close(fds[0]);
    // Killed only when no EOF came; waitpid then reaps the child in both cases.
    if (!ended) ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return ended ? answer : "hung";
}

// A socket's file at `path` (it stays when the socket is closed).
void make_socket_file(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must have room for the path; addr was zero-filled, so the copy stays
    // NUL-terminated.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    path.copy(addr.sun_path, path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST(OpenFailureTest, WhatIsNoRegularFileIsRefusedAtOnceAndShownInTheWindow) {
    struct Case {
        const char* kind;
        std::function<void(const std::string& path)> make;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a socket", make_socket_file},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        std::string path = dir.file("quorvel.sqlite");
        c.make(path);
        // Recorded so the test can check, after the open, that the thing at the path was not
        // replaced by a file.
        const auto before = fs::status(path).type();
        // Run as the start runs it: the window's heading, or that it opened.
        std::string answer = answer_within(std::chrono::seconds(20), [&] {
            std::string shown;
            // Records the heading and body of the question that was shown, and answers with its
            // cancel button.
            auto ask = [&](const shell::PlainQuestion& q) -> std::optional<size_t> {
                shown = q.heading + "|" + q.body;
                return q.cancel_button;
            };
            auto db = app::open_database_or_ask(path, ask);
            if (db) return std::string("opened");
            return db.error().display() + "|" +
                   std::string(kind_name(classify_open_failure(db.error(), path))) + "|" + shown;
        });
        ASSERT_NE(answer, "hung");
        // The error names the kind of thing that was found, and the window repeats the same text
        // under Details.
        std::string error = fmt::format("io error: {} is {}, not a database file", path, c.kind);
        EXPECT_EQ(answer, fmt::format("{}|Other|The Quorvel database could not be opened.|"
                                      "Database: {}\n\nDetails: {}",
                                      error, path, error));
        EXPECT_EQ(fs::status(path).type(), before);
    }
}

}  // namespace
}  // namespace quorvel::db
