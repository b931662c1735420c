// What the page in the window `main` may call of the shell's own plugins.
// The program's own commands are outside this check.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace quorvel::shell {

class Permissions {
  public:
    // The grants of the window `main`: the default sets of the core groups and
    // of the dialog, notification and opener plugins.
    static Permissions main_window_grants();

    // `command` is "plugin|name", as in "plugin:event|listen" without "plugin:".
    bool allows(std::string_view command) const;

    // The URL opener's scope: mailto:, tel:, http:// and https:// addresses only.
    bool opener_allows(std::string_view url) const;

    size_t granted_count() const { return granted_.size(); }

  private:
    std::set<std::string, std::less<>> granted_;
};

}  // namespace quorvel::shell
