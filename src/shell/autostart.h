// Start at log-on as an XDG autostart entry: a desktop file in the user's
// autostart folder that launches this executable with the given arguments.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace quorvel::shell {

class XdgAutostart final : public Autostart {
  public:
    XdgAutostart(std::filesystem::path entry, std::string executable,
                 std::vector<std::string> args);

    // The entry for this user ($XDG_CONFIG_HOME, else ~/.config); an error when
    // neither can be told.
    static ShellResult<std::filesystem::path> user_entry_path();

    ShellResult<bool> is_enabled() override;
    ShellResult<> enable() override;
    ShellResult<> disable() override;

    // The Exec line's value: every word quoted as desktop entries require.
    static std::string exec_line(const std::string& executable,
                                 const std::vector<std::string>& args);

  private:
    std::filesystem::path entry_;
    std::string executable_;
    std::vector<std::string> args_;
};

// This process's executable, or an empty text when it cannot be told.
std::string current_executable();

}  // namespace quorvel::shell
