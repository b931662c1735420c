// The programs installed on this system, as the installed-programs list and
// the icon lookup use them: who each one is and where its files are, and the
// executables the system keeps for a program's name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::platform {

struct InstalledProgram {
    // As the system shows it; blank when it has none.
    std::string display_name;
    // Empty where not known, as are the paths.
    std::string publisher;
    // The folder the program is installed in.
    std::string install_location;
    // The file whose icon stands for the program: its executable.
    std::string icon_path;
    bool operator==(const InstalledProgram&) const = default;
};

class InstalledPrograms {
  public:
    virtual ~InstalledPrograms() = default;
    // Every installed program, read afresh, each once even when several
    // launchers start it. Where two share a name, the one met first is the
    // system's first choice.
    virtual std::vector<InstalledProgram> programs() = 0;
    // The executables the system keeps for the program name `name` (as in
    // "tool.exe"), this user's first; none where the system keeps no such list.
    virtual std::vector<std::string> program_paths(std::string_view name) = 0;
};

// Programs held in memory: what tests fill.
class ListedPrograms final : public InstalledPrograms {
  public:
    void add(InstalledProgram program) { programs_.push_back(std::move(program)); }
    // Names match ignoring ASCII case, as program names do where such a list exists.
    void add_program_path(std::string name, std::string path) {
        paths_.emplace_back(std::move(name), std::move(path));
    }

    std::vector<InstalledProgram> programs() override { return programs_; }
    std::vector<std::string> program_paths(std::string_view name) override;

  private:
    std::vector<InstalledProgram> programs_;
    std::vector<std::pair<std::string, std::string>> paths_;
};

// This platform's installed programs: on Linux, the applications the desktop
// entries show.
std::unique_ptr<InstalledPrograms> make_installed_programs();

}  // namespace quorvel::platform
