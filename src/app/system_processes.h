// The shell's and the system's own processes, which no report or import counts
// as a program the user chose to run.
#pragma once

#include <string_view>

namespace quorvel::app {

// True for shell and system processes: a path under WindowsApps or a WebView2
// folder, or a file stem or name from the fixed list of system programs.
bool is_system_process(std::string_view path, std::string_view name);

}  // namespace quorvel::app
