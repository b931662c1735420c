/*
 * Drives two process commands through the dispatch fixture: killing running programs by executable
 * path against a fake process table, and cancelling a pending hard kill through the registry of
 * countdown flags that services share.
 */
#include <gtest/gtest.h>

#include "support/dispatch.h"

namespace quorvel::app {
namespace {

using test::DispatchTest;
using test::ProcessScript;

TEST_F(DispatchTest, KillProcessByPathAnswersHowManyEnded) {
    // Pid 10 is scripted to leave after one close request, so it counts as ended; pid 11 sits
    // under another folder and never matches.
    platform_.processes->add_exe(10, "/usr/bin/editor", ProcessScript::leaves_after(1));
    platform_.processes->add_exe(11, "/opt/editor/tools/other");
    // The upper-case path still matches pid 10, so the path comparison ignores case.
    EXPECT_EQ(ok("kill_process_by_path", R"({"path": "/USR/BIN/EDITOR"})").value, 1);
    EXPECT_EQ(platform_.processes->close_requests, std::vector<uint32_t>{10});
    EXPECT_EQ(ok("kill_process_by_path", R"({"path": "nothing-runs-here"})").value, 0);
    // A call without `path` fails while its arguments are parsed, before any process is looked at.
    EXPECT_EQ(call("kill_process_by_path", "{}").text(),
              "invalid args `path` for command `kill_process_by_path`: command "
              "kill_process_by_path missing required key path");
}

TEST_F(DispatchTest, CancelPendingHardKillRaisesTheCountdownsFlagOnce) {
    // The returned flag is the one a running countdown would watch; the command raises it.
    auto flag = services_.pending_hard_kills.insert(3);
    EXPECT_EQ(ok("cancel_pending_hard_kill", R"({"appId": 3})").value, true);
    EXPECT_TRUE(flag->load());
    // The flag for app 3 is already raised, so the second cancel answers false.
    EXPECT_EQ(ok("cancel_pending_hard_kill", R"({"appId": 3})").value, false);
}

}  // namespace
}  // namespace quorvel::app
