// Start at log-on as an XDG autostart entry: a desktop file in the user's
// autostart folder that launches this executable with the given arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace quorvel::shell {

// What the desktop shows of the entry.
struct AutostartLabels {
    AutostartLabels(std::string name_, std::string comment_, std::string icon_ = {})
        : name(std::move(name_)), comment(std::move(comment_)), icon(std::move(icon_)) {}
    std::string name;
    std::string comment;
    // An icon-theme name; empty writes no Icon line.
    std::string icon;
};

class XdgAutostart final : public Autostart {
  public:
    XdgAutostart(std::filesystem::path entry, AutostartLabels labels, std::string executable,
                 std::vector<std::string> args);

    // The entry `<package>.desktop` for this user ($XDG_CONFIG_HOME, else
    // ~/.config); an error when neither can be told.
    static Result<std::filesystem::path> user_entry_path(std::string_view package_name);

    Result<bool> is_enabled() override;
    Result<void> enable() override;
    Result<void> disable() override;

    // The Exec line's value: every word quoted as desktop entries require.
    static std::string exec_line(const std::string& executable,
                                 const std::vector<std::string>& args);

  private:
    std::filesystem::path entry_;
    AutostartLabels labels_;
    std::string executable_;
    std::vector<std::string> args_;
};

// This process's executable, or an empty text when it cannot be told.
std::string current_executable();

}  // namespace quorvel::shell
