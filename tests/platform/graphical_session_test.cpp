// The leader of the user's graphical session, read from logind's state files
// in a folder of the test's own.
#include "platform/linux/graphical_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/processes.h"
#include "support/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// Each case writes logind-style files into a fresh folder and asks for uid 1000. The user's
// DISPLAY session comes before the one $XDG_SESSION_ID names: in the first case DISPLAY=2 leads to
// sessions/2 with LEADER=1234, so 1234 wins over c1's 99. A session must belong to the uid asked
// for, its LEADER must be a whole number, and an id that climbs out of the sessions folder is not
// followed.
TEST(GraphicalSessionTest, LeaderOfTheUsersDisplaySessionElseOfTheEnvironmentsSession) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;  // below the state folder
        std::optional<std::string> session_env;    // $XDG_SESSION_ID
        std::optional<uint32_t> leader;
    };
    const std::string user = "users/1000";
    const std::string wayland = "UID=1000\nUSER=u\nACTIVE=1\nTYPE=wayland\nLEADER=1234\n";
    const Case cases[] = {
        {"the display session logind names",
         {{user, "NAME=u\nSTATE=active\nDISPLAY=2\nSESSIONS=2 c1\n"},
          {"sessions/2", wayland},
          {"sessions/c1", "UID=1000\nTYPE=tty\nLEADER=99\n"}},
         "c1",
         1234},
        {"no display session: the one the environment names",
         {{user, "NAME=u\nSESSIONS=c1\n"}, {"sessions/c1", "UID=1000\nTYPE=tty\nLEADER=99\n"}},
         "c1",
         99},
        {"no record of the user", {{"sessions/2", wayland}}, "2", 1234},
        {"a session of another user", {{"sessions/5", "UID=1001\nLEADER=77\n"}}, "5", std::nullopt},
        {"the session's file is gone", {{user, "DISPLAY=2\n"}}, std::nullopt, std::nullopt},
        {"no leader", {{user, "DISPLAY=2\n"}, {"sessions/2", "UID=1000\n"}}, "", std::nullopt},
        {"a leader that is no pid",
         {{user, "DISPLAY=2\n"}, {"sessions/2", "UID=1000\nLEADER=12ab\n"}},
         std::nullopt,
         std::nullopt},
        {"a session id that would leave the folder",
         {{"sessions/2", wayland}, {"2", wayland}},
         "../sessions/2",
         std::nullopt},
        {"nothing at all", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        for (const auto& [relative, text] : c.files) {
            fs::path path = dir.path() / relative;
            fs::create_directories(path.parent_path());
            std::ofstream(path) << text;
        }
        // Only XDG_SESSION_ID gets an answer; every other variable reads as unset, so the real
        // environment cannot leak into a case.
        EnvLookup env = [&](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_SESSION_ID") return c.session_env;
            return std::nullopt;
        };
        EXPECT_EQ(logind_session_leader(dir.path().string(), 1000, env), c.leader);
    }
}

// Where logind keeps no record, the process table takes the leader of the
// session this program runs in: here a child that made a session of its own.
TEST(GraphicalSessionTest, WithoutLogindTheLeaderOfThisProgramsSession) {
    // Runs only where the real logind folder holds no record of this user, since otherwise
    // logind's record would give the answer.
    if (logind_session_leader(std::string(kLogindStateDir), ::getuid(), process_env)) {
        GTEST_SKIP() << "logind keeps a record of this user's session";
    }
    // The child calls setsid to start a session of its own, so its pid is that session's leader.
    // It reports through its exit code, 2 when setsid fails and 1 for a wrong leader, and uses
    // _exit so that none of the parent's test machinery runs in the child.
    pid_t child = ::fork();
    if (child == 0) {
        if (::setsid() < 0) ::_exit(2);
        auto table = make_process_table();
        ::_exit(table->graphical_session_leader() == static_cast<uint32_t>(::getpid()) ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace quorvel::platform
