/*
 * Tests the single-instance lock. The first claim in a folder becomes primary and listens on
 * `<name>.sock`. A later claim sends its argv, working folder and tokens, and returns Secondary
 * once answered, and the primary takes each launch through accept_one() after its listen
 * descriptor turns readable. Other tests cover the hand-over message's shape and token checks, and
 * how runtime_dir() picks XDG_RUNTIME_DIR or a per-user folder under TMPDIR. They also cover
 * refusing a folder, lock file or listener that is not the caller's own, using test_peers to run a
 * listener as another user.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <fmt/format.h>

#include "platform/single_instance_peers.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

// Waits (bounded) until the primary's socket has a connection to accept.
bool wait_readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

TEST(SingleInstance, TheSecondLaunchHandsOverItsCommandLineAndWorkingFolder) {
    test::TempDir dir;
    InstanceLock first;
    auto role = first.claim(dir.path(), "com.quorvel.app", {{"quorvel"}, "/home/me"});
    ASSERT_TRUE(role.has_value()) << role.error().message();
    EXPECT_EQ(*role, InstanceLock::Role::Primary);
    ASSERT_GE(first.listen_fd(), 0);

    // The second launch blocks until the primary answers, so it runs aside.
    auto second = std::async(std::launch::async, [&] {
        InstanceLock lock;
        return lock.claim(dir.path(), "com.quorvel.app",
                          {{"quorvel", "--autostart", "ü"}, "/tmp/elsewhere", "token-1"});
    });
    ASSERT_TRUE(wait_readable(first.listen_fd(), 5000));
    auto launch = first.accept_one();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->argv, (std::vector<std::string>{"quorvel", "--autostart", "ü"}));
    EXPECT_EQ(launch->cwd, "/tmp/elsewhere");
    EXPECT_EQ(launch->activation_token, "token-1");
    auto second_role = second.get();
    ASSERT_TRUE(second_role.has_value());
    EXPECT_EQ(*second_role, InstanceLock::Role::Secondary);
    // Nothing else is waiting.
    EXPECT_FALSE(first.accept_one().has_value());
}

// The inner scope drops the first primary and frees its lock. An ordinary file then sits at the
// socket's path. Even with that file present, a free lock still makes the next claim primary.
TEST(SingleInstance, AStaleSocketDoesNotStopTheNextPrimary) {
    test::TempDir dir;
    {
        InstanceLock gone;
        ASSERT_EQ(*gone.claim(dir.path(), "app", {{"a"}, "/"}), InstanceLock::Role::Primary);
    }
    // A crash leaves the socket file; the lock went with the process.
    std::ofstream(dir.path() / "app.sock") << "";
    InstanceLock next;
    ASSERT_EQ(*next.claim(dir.path(), "app", {{"a"}, "/"}), InstanceLock::Role::Primary);
}

TEST(SingleInstance, HandOverMessagesAreCheckedForShape) {
    SecondLaunch l{{"a", "b c"}, "/x"};
    auto back = decode_launch(encode_launch(l));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->argv, l.argv);
    // Refused in turn: an empty message, a top-level array, argv as a string, argv holding a
    // number, a message with no cwd, and broken JSON. An empty argv with a cwd is accepted, as the
    // token cases below show.
    for (const char* bad : {"", "[]", R"({"argv": "a", "cwd": "/"})",
                            R"({"argv": [1], "cwd": "/"})", R"({"argv": []})", "{not json"}) {
        EXPECT_FALSE(decode_launch(bad).has_value()) << bad;
    }
}

TEST(SingleInstance, TheLaunchsActivationTokensTravelWithItAndAreChecked) {
    SecondLaunch with{
        {"quorvel", "quorvel://websites"}, "/x", "sway-token_1:2", "host-12-0_TIME345"};
    auto back = decode_launch(encode_launch(with));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->argv, with.argv);
    EXPECT_EQ(back->activation_token, "sway-token_1:2");
    EXPECT_EQ(back->startup_id, "host-12-0_TIME345");

    struct TokenCase {
        const char* message;
        bool understood;
    };
    // These two lengths mark the boundary: a startup_id of exactly kMaxLaunchTokenSize characters
    // is accepted, and one more character makes it refused.
    const std::string long_token(kMaxLaunchTokenSize + 1, 'a');
    const std::string longest_token(kMaxLaunchTokenSize, 'a');
    const std::string too_long = R"({"argv": [], "cwd": "/", "startup_id": ")" + long_token + "\"}";
    const std::string longest =
        R"({"argv": [], "cwd": "/", "startup_id": ")" + longest_token + "\"}";
    // Keys the decoder does not know are ignored. A token must be a non-empty string: a number,
    // null, array, space, newline or non-ASCII character each makes the whole message refused.
    const std::vector<TokenCase> cases = {
        // A launch of a program that hands over no token, as before.
        {R"({"argv": ["quorvel"], "cwd": "/"})", true},
        {R"({"argv": [], "cwd": "/", "activation_token": "abc"})", true},
        {R"({"argv": [], "cwd": "/", "what_comes_later": {"x": 1}})", true},
        {longest.c_str(), true},
        {too_long.c_str(), false},
        {R"({"argv": [], "cwd": "/", "activation_token": 5})", false},
        {R"({"argv": [], "cwd": "/", "activation_token": null})", false},
        {R"({"argv": [], "cwd": "/", "activation_token": ""})", false},
        {R"({"argv": [], "cwd": "/", "activation_token": "a b"})", false},
        {R"({"argv": [], "cwd": "/", "startup_id": "a\nb"})", false},
        {R"({"argv": [], "cwd": "/", "startup_id": "\u00fc"})", false},
        {R"({"argv": [], "cwd": "/", "startup_id": ["x"]})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_launch(c.message).has_value(), c.understood) << c.message;
    }

    // What the running instance would refuse is not sent: the launch still goes over.
    SecondLaunch odd{{"quorvel"}, "/", "bad token", std::string(kMaxLaunchTokenSize + 1, 'x')};
    auto sent = decode_launch(encode_launch(odd));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->argv, odd.argv);
    EXPECT_EQ(sent->activation_token, "");
    EXPECT_EQ(sent->startup_id, "");
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_peers;

// A launch that must never reach another user. The foreign-user tests check that the other user's
// `heard` file never holds it.
const SecondLaunch kSecret{{"quorvel", "--secret-argument"}, "/home/me/private"};

// The per-user folder under the temp root that runtime_dir() is expected to return when
// XDG_RUNTIME_DIR is unset. It is keyed by the real uid.
fs::path fallback_under(const fs::path& tmp) {
    return tmp / fmt::format("quorvel-{}", getuid());
}

// symlink_status does not follow links, so a dangling link counts as present here, where
// fs::exists on the path alone would report false.
bool exists_or_link(const fs::path& p) {
    return fs::exists(fs::symlink_status(p));
}

TEST(SingleInstanceFolder, TheFallbackFolderIsMadePrivateAndHandsOver) {
    test::TempDir tmp;
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv temp("TMPDIR", tmp.path().c_str());
    // A loose umask must not loosen the folder.
    mode_t old_mask = umask(0);
    fs::path dir = runtime_dir();
    umask(old_mask);
    EXPECT_EQ(dir, fallback_under(tmp.path()));
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so any of them would also fail
    // the check.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());

    InstanceLock first;
    auto role = first.claim(runtime_dir(), "app", {{"quorvel"}, "/"});
    ASSERT_TRUE(role.has_value()) << role.error().message();
    ASSERT_EQ(*role, InstanceLock::Role::Primary);
    // Calling runtime_dir() again finds the folder already there and accepts it, so the second
    // launch reaches the same socket.
    auto second = std::async(std::launch::async, [&] {
        InstanceLock lock;
        return lock.claim(runtime_dir(), "app", kSecret);
    });
    ASSERT_TRUE(wait_readable(first.listen_fd(), 20000));
    auto launch = first.accept_one();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->argv, kSecret.argv);
    auto second_role = second.get();
    ASSERT_TRUE(second_role.has_value()) << second_role.error().message();
    EXPECT_EQ(*second_role, InstanceLock::Role::Secondary);
}

// When XDG_RUNTIME_DIR is set, runtime_dir() returns it unchanged and the socket is made inside
// it.
TEST(SingleInstanceFolder, TheRuntimeFolderFromTheEnvironmentIsUsed) {
    test::TempDir run;
    ScopedEnv runtime("XDG_RUNTIME_DIR", run.path().c_str());
    EXPECT_EQ(runtime_dir(), run.path());
    InstanceLock first;
    auto role = first.claim(runtime_dir(), "app", {{"quorvel"}, "/"});
    ASSERT_TRUE(role.has_value()) << role.error().message();
    EXPECT_EQ(*role, InstanceLock::Role::Primary);
    EXPECT_TRUE(fs::exists(run.path() / "app.sock"));
}

// The fallback folder already exists, but not as a folder only we can use.
TEST(SingleInstanceFolder, AFallbackFolderThatIsNotPrivateIsRefused) {
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;  // 0 for ourselves
        bool link;
    };
    // Each folder is refused for a different reason: its permission bits, its owner, or being a
    // link to a folder that is itself private.
    const Case cases[] = {
        {"open to everyone", 0777, 0, false},       {"open to everyone, sticky", 01777, 0, false},
        {"readable by others", 0755, 0, false},     {"writable by the group", 0770, 0, false},
        {"another user's", 0700, kOtherUid, false}, {"a link to a private folder", 0700, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Owner 0 stands for ourselves; handing a folder to another uid takes chown, which needs
        // root.
        if (c.owner != 0 && geteuid() != 0) {
            GTEST_LOG_(INFO) << "not root: cannot make a folder of another user";
            continue;
        }
        test::TempDir tmp;
        ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
        ScopedEnv temp("TMPDIR", tmp.path().c_str());
        fs::path fallback = fallback_under(tmp.path());
        fs::path real = c.link ? tmp.path() / "elsewhere" : fallback;
        // mkdir's mode is cut by the umask, so chmod then sets the exact bits, including the
        // sticky bit.
        ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
        ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(chown(real.c_str(), c.owner, c.owner), 0);
        }
        if (c.link) fs::create_directory_symlink(real, fallback);

        // runtime_dir() still names the folder. The refusal comes from claim(), and its message
        // names that folder.
        EXPECT_EQ(runtime_dir(), fallback);
        InstanceLock lock;
        auto role = lock.claim(runtime_dir(), "app", kSecret);
        ASSERT_FALSE(role.has_value()) << "was used";
        EXPECT_NE(role.error().message().find(fallback.string()), std::string::npos)
            << role.error().message();
        EXPECT_EQ(lock.listen_fd(), -1);
        // Nothing is created inside the refused folder, and its mode is left as found.
        EXPECT_FALSE(exists_or_link(real / "app.lock"));
        EXPECT_FALSE(exists_or_link(real / "app.sock"));
        // Left as it was found.
        struct stat st {};
        ASSERT_EQ(lstat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

TEST(SingleInstanceFolder, ALockFileThatIsALinkIsNotFollowed) {
    test::TempDir dir;
    std::ofstream(dir.path() / "existing") << "keep";
    for (const char* target : {"missing", "existing"}) {
        SCOPED_TRACE(target);
        // The previous round's link is removed first, since create_symlink fails when the name is
        // already taken.
        fs::remove(dir.path() / "app.lock");
        fs::create_symlink(dir.path() / target, dir.path() / "app.lock");
        InstanceLock lock;
        auto role = lock.claim(dir.path(), "app", kSecret);
        ASSERT_FALSE(role.has_value()) << "the link was followed";
        EXPECT_NE(role.error().message().find("app.lock"), std::string::npos)
            << role.error().message();
        // The claim is refused without following the link: a missing target is not created and an
        // existing one keeps its contents.
        EXPECT_FALSE(fs::exists(dir.path() / "missing"));
        EXPECT_EQ(read_file(dir.path() / "existing"), "keep");
        EXPECT_EQ(lock.listen_fd(), -1);
    }
}

TEST(SingleInstanceFolder, ALockFileOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
    test::TempDir dir;
    fs::path lock_path = dir.path() / "app.lock";
    std::ofstream(lock_path) << "";
    // The file is open to everyone for writing and owned by another user; its owner alone gets it
    // refused.
    ASSERT_EQ(chmod(lock_path.c_str(), 0666), 0);
    ASSERT_EQ(chown(lock_path.c_str(), kOtherUid, kOtherUid), 0);
    InstanceLock lock;
    auto role = lock.claim(dir.path(), "app", kSecret);
    ASSERT_FALSE(role.has_value()) << "another user's lock was taken";
    EXPECT_NE(role.error().message().find("app.lock"), std::string::npos) << role.error().message();
    EXPECT_FALSE(fs::exists(dir.path() / "app.sock"));
}

// Another user got there first: a folder, a held lock and a listener of theirs.
// What they hear is written to `heard`; a last message of ours marks its end,
// since the listener takes one connection at a time.
void expect_heard_nothing_before(const fs::path& socket_path, const fs::path& heard) {
    // The listener handles one connection at a time and appends every byte it hears. Once `heard`
    // ends with END, every earlier connection has been handled. If `heard` is then exactly END,
    // nothing from our claim reached it.
    EXPECT_EQ(talk(socket_path, "END"), "ok\n");
    ASSERT_TRUE(wait_for([&] { return read_file(heard).ends_with("END"); }, 20s));
    EXPECT_EQ(read_file(heard), "END") << "another user heard our launch";
}

TEST(SingleInstanceForeignUser, APlantedFolderGetsNeitherTheLaunchNorOurStart) {
    if (auto why = why_no_other_user(); !why.empty()) GTEST_SKIP() << why;
    // Two plantings are tried: XDG_RUNTIME_DIR pointing at a sticky, world-writable folder where
    // the other user holds the lock, and the per-user fallback path made by the other user before
    // we look.
    for (bool shared_runtime : {false, true}) {
        SCOPED_TRACE(shared_runtime ? "a shared runtime folder" : "the fallback under temp");
        test::TempDir tmp;
        // The temp root is sticky and open to all, so the other user can make the fallback folder
        // in it.
        ASSERT_EQ(chmod(tmp.path().c_str(), 01777), 0);
        fs::path planted = tmp.path() / "shared";
        ScopedEnv runtime("XDG_RUNTIME_DIR", shared_runtime ? planted.c_str() : nullptr);
        ScopedEnv temp("TMPDIR", tmp.path().c_str());
        if (shared_runtime) {
            ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
            // The planted folder is opened to all so the other user can create the lock and bind
            // the socket inside it.
            ASSERT_EQ(chmod(planted.c_str(), 01777), 0);
        } else {
            planted = fallback_under(tmp.path());
        }
        auto other = run_as_other_user(
            kForeignListener, {planted.string(), "app", shared_runtime ? "lock" : "mkdir,lock"});
        // Waiting for "ready" means the lock is held and the socket listening before our claim
        // runs.
        ASSERT_EQ(other->read_line(), "ready");

        InstanceLock lock;
        auto role = lock.claim(runtime_dir(), "app", kSecret);
        // Finding the other user's held lock and listener must fail the claim, not make it a
        // secondary that sends kSecret.
        EXPECT_FALSE(role.has_value()) << "handed over to another user";
        if (!role) {
            EXPECT_NE(role.error().message().find(planted.string()), std::string::npos)
                << role.error().message();
        }
        expect_heard_nothing_before(planted / "app.sock", planted / "heard");
    }
}

// Folder and lock are ours, yet the socket answering is another user's.
TEST(SingleInstanceForeignUser, AListenerOfAnotherUserIsNotHandedTheLaunch) {
    if (auto why = why_no_other_user(); !why.empty()) GTEST_SKIP() << why;
    test::TempDir base;
    // Both folders must be reachable by the other user: base can be traversed, and theirs is
    // writable so the listener can bind in it. The empty flags make the listener create and lock
    // nothing.
    ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
    fs::path theirs = base.path() / "theirs";
    fs::path ours = base.path() / "ours";
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(ours.c_str(), 0700), 0);
    auto other = run_as_other_user(kForeignListener, {theirs.string(), "app", ""});
    ASSERT_EQ(other->read_line(), "ready");
    // A bound socket keeps its listener when its name moves.
    fs::rename(theirs / "app.sock", ours / "app.sock");
    // flock locks belong to each open file description, so this separate open in our own process
    // holds the lock against the claim below. The claim then finds the lock taken and turns to the
    // socket, which is the other user's.
    int held = open((ours / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    InstanceLock lock;
    auto role = lock.claim(ours, "app", kSecret);
    close(held);
    EXPECT_FALSE(role.has_value()) << "handed over to another user";
    if (!role) {
        // The refusal names the listener's uid.
        EXPECT_NE(role.error().message().find(std::to_string(kOtherUid)), std::string::npos)
            << role.error().message();
    }
    expect_heard_nothing_before(ours / "app.sock", theirs / "heard");
}

}  // namespace
}  // namespace quorvel::platform
