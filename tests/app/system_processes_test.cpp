/*
 * Checks is_system_process against a table of executable paths and display names, mixing both
 * slash styles and both letter cases.
 */
#include "app/system_processes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

namespace quorvel::app {
namespace {

TEST(IsSystemProcess, PathsStemsAndNames) {
    struct Case {
        std::string_view path;
        std::string_view name;
        bool system;
    };
    // Paths under the Windows folder or windowsapps, WebView hosts and names such as Explorer,
    // LockApp or a "services" stem count as system. explorer++ and a display name of
    // "explorer.exe" do not.
    for (const Case& c : std::initializer_list<Case>{
             {"c:\\windows\\explorer.exe", "File Explorer", true},
             {"C:/Windows/System32/SVCHOST.EXE", "", true},
             {"c:/program files/windowsapps/x/app.exe", "App", true},
             {"c:/x/msedgewebview2.exe", "WebView", true},
             {"c:/x/ebwebview/y.exe", "y", true},
             {"c:/tools/explorer++.exe", "Explorer++", false},
             {"c:/tools/thing.exe", "Explorer", true},
             {"c:/tools/thing.exe", "explorer.exe", false},
             {"c:/tools/services", "", true},
             {"c:/tools/", "", false},
             {"", "LockApp", true},
             {"c:/code/code.exe", "Code", false},
         }) {
        EXPECT_EQ(is_system_process(c.path, c.name), c.system) << c.path << " / " << c.name;
    }
}

}  // namespace
}  // namespace quorvel::app
