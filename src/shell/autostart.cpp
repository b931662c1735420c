/*
 * Manages an XDG autostart desktop entry. user_entry_path finds the file under the user's config
 * folder, enable writes a fresh entry with a quoted Exec line and moves it into place, is_enabled
 * reads it back, and disable removes it. The executable comes from /proc/self/exe; when that path
 * is empty, enable fails before anything is written.
 */
#include "shell/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "platform/linux/desktop_entry.h"
#include "platform/linux/regular_file.h"

namespace quorvel::shell {

namespace fs = std::filesystem;

namespace {

std::string quote_word(const std::string& word) {
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        if (c == '%') out.push_back('%');  // field codes are escaped by doubling
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

std::string current_executable() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

XdgAutostart::XdgAutostart(fs::path entry, AutostartLabels labels, std::string executable,
                           std::vector<std::string> args)
    : entry_(std::move(entry)),
      labels_(std::move(labels)),
      executable_(std::move(executable)),
      args_(std::move(args)) {}

Result<fs::path> XdgAutostart::user_entry_path(std::string_view package_name) {
    fs::path base;
    // Only absolute values count: a relative or empty XDG_CONFIG_HOME or HOME is passed over as if
    // it were unset.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        base = fs::path(home) / ".config";
    } else {
        return AppError::internal("neither XDG_CONFIG_HOME nor HOME is set");
    }
    // With HOME=/home/u and no XDG_CONFIG_HOME, the package "app" gives
    // /home/u/.config/autostart/app.desktop.
    return base / "autostart" / fmt::format("{}.desktop", package_name);
}

std::string XdgAutostart::exec_line(const std::string& executable,
                                    const std::vector<std::string>& args) {
    std::string line = quote_word(executable);
    for (const auto& a : args) {
        line += ' ';
        line += quote_word(a);
    }
    return line;
}

Result<bool> XdgAutostart::is_enabled() {
    std::error_code ec;
    // A failed existence check is an error, not "disabled"; only a clean answer that the entry is
    // absent returns false.
    bool exists = fs::exists(entry_, ec);
    if (ec) return AppError::internal(fmt::format("{}: {}", entry_.string(), ec.message()));
    if (!exists) return false;
    auto text = platform::read_regular_file(entry_.string(), platform::kMaxDesktopEntryBytes);
    if (!text) {
        return AppError::internal(
            fmt::format("{}: cannot be read ({})", entry_.string(), text.error().reason));
    }
    std::istringstream in(std::move(*text));
    std::string line;
    // Lines are compared whole, so spaces around '=' or a different case count as enabled.
    while (std::getline(in, line)) {
        // An entry switched off by the desktop's own settings counts as off.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

Result<void> XdgAutostart::enable() {
    if (executable_.empty()) return AppError::internal("the program's own path cannot be told");
    std::error_code ec;
    // An existing folder is not an error here.
    fs::create_directories(entry_.parent_path(), ec);
    if (ec)
        return AppError::internal(
            fmt::format("{}: {}", entry_.parent_path().string(), ec.message()));
    std::ostringstream text;
    text << "[Desktop Entry]\nType=Application\nName=" << labels_.name
         << "\nComment=" << labels_.comment << "\nExec=" << exec_line(executable_, args_) << '\n';
    if (!labels_.icon.empty()) text << "Icon=" << labels_.icon << '\n';
    text << "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    // Written aside and renamed, so a half-written entry is never read.
    fs::path tmp = entry_;
    tmp += ".tmp";
    {
        // The stream closes at the end of this block, before the rename; one failbit check covers
        // both the open and the write.
        std::ofstream out(tmp, std::ios::trunc);
        out << text.str();
        if (!out) return AppError::internal(fmt::format("{}: cannot be written", tmp.string()));
    }
    // The rename replaces any entry already there, so enable also rewrites an existing entry.
    fs::rename(tmp, entry_, ec);
    if (ec) return AppError::internal(fmt::format("{}: {}", entry_.string(), ec.message()));
    return {};
}

Result<void> XdgAutostart::disable() {
    std::error_code ec;
    // Removing an entry that is already gone reports no error, so disabling twice succeeds.
    fs::remove(entry_, ec);
    if (ec) return AppError::internal(fmt::format("{}: {}", entry_.string(), ec.message()));
    return {};
}

}  // namespace quorvel::shell
