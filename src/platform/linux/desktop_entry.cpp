/*
 * Reads freedesktop desktop entries and works out which program an Exec line would start.
 * parse_desktop_entry keeps the first value of each key in the first [Desktop Entry] group, and
 * text unescapes a value when it is looked up. split_exec breaks Exec into arguments, handling
 * quotes and dropping field codes. resolve_program skips an env prefix and sends "flatpak run" to
 * the Flatpak lookup. Otherwise it finds an absolute executable, given directly or found through
 * PATH, and program_identity reduces it to one identity. system_data_dirs lists the XDG data
 * directories, followed by the Flatpak and Snap export directories.
 */
#include "platform/linux/desktop_entry.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/linux/regular_file.h"
#include "platform/linux/sandbox_apps.h"

namespace quorvel::platform {

namespace {

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // A trailing carriage return is stripped too, so CRLF files parse like LF ones.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    // stat follows symlinks, so a link to a regular executable counts; access tests execute
    // permission for the real user.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    // A path with no slash is its own base name; "/usr/bin/env" gives "env".
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> system_data_dirs() {
    std::vector<std::string> dirs;
    const char* env = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = env != nullptr ? env : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // The base-directory rules ignore relative entries.
        if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
        if (colon == std::string_view::npos) break;
        // For example, "/usr/share:rel:/opt/share" yields "/usr/share" and "/opt/share".
        rest.remove_prefix(colon + 1);
    }
    // Used when the variable is unset, empty or holds only relative entries.
    if (dirs.empty()) dirs = {"/usr/local/share", "/usr/share"};
    std::vector<std::string> extra;
    for (const std::string& installation : flatpak_installations()) {
        extra.push_back(installation + "/exports/share");
    }
    extra.emplace_back("/var/lib/snapd/desktop");
    // Both "/usr/share/" and "/usr//share" become "/usr/share"; the size check keeps "/" as it is.
    auto normal = [](const std::string& dir) {
        std::string n = std::filesystem::path(dir).lexically_normal().string();
        if (n.size() > 1 && n.back() == '/') n.pop_back();
        return n;
    };
    for (std::string& dir : extra) {
        auto same = [&](const std::string& d) { return normal(d) == normal(dir); };
        // Only the extra directories are checked for duplicates; repeats inside XDG_DATA_DIRS
        // stay.
        if (std::none_of(dirs.begin(), dirs.end(), same)) dirs.push_back(std::move(dir));
    }
    return dirs;
}

std::string program_identity(const std::string& path) {
    if (is_sandbox_launcher(path)) return std::filesystem::path(path).lexically_normal().string();
    char buf[PATH_MAX];
    // When realpath fails, for example because the file is missing, the path is returned as given.
    return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

std::optional<std::string> DesktopEntry::text(std::string_view key) const {
    for (const auto& [k, v] : values) {
        if (k == key) return unescape_desktop_value(v);
    }
    return std::nullopt;
}

bool DesktopEntry::flag(std::string_view key) const {
    auto value = text(key);
    // Only "true" or "1" count; any other value, or a missing key, is false.
    return value && (*value == "true" || *value == "1");
}

std::optional<DesktopEntry> parse_desktop_entry(std::string_view text) {
    // Stays empty unless a [Desktop Entry] header appears, so a file without that group gives
    // nullopt rather than an empty entry.
    std::optional<DesktopEntry> entry;
    bool in_group = false;
    bool group_seen = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = trim_blanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // A second [Desktop Entry] group is not allowed; the first one counts.
            in_group = !group_seen && line == "[Desktop Entry]";
            if (in_group) {
                group_seen = true;
                entry.emplace();
            }
            continue;
        }
        if (!in_group) continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim_blanks(line.substr(0, eq));
        std::string_view value = trim_blanks(line.substr(eq + 1));
        if (key.empty()) continue;
        bool known = false;
        // For a repeated key, the first value is kept.
        for (const auto& [k, v] : entry->values) known = known || k == key;
        if (!known) entry->values.emplace_back(std::string(key), std::string(value));
    }
    return entry;
}

std::optional<DesktopEntry> read_desktop_entry(const std::string& path) {
    auto text = read_regular_file(path, kMaxDesktopEntryBytes);
    if (!text) return std::nullopt;
    return parse_desktop_entry(*text);
}

std::string unescape_desktop_value(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // A lone backslash at the end is copied as it is.
        if (c != '\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        char next = raw[i + 1];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // Unknown escapes keep their backslash, so "\;" stays "\;".
                out += '\\';
                out += next;
                break;
        }
        ++i;
    }
    return out;
}

std::optional<std::vector<std::string>> split_exec(std::string_view exec) {
    std::vector<std::string> args;
    std::string current;
    bool has_arg = false;  // a field code alone makes no argument
    bool quoted = false;
    auto finish = [&] {
        // Quotes set has_arg, so "" still yields an empty argument.
        if (has_arg) args.push_back(std::move(current));
        current.clear();
        has_arg = false;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        char next = i + 1 < exec.size() ? exec[i + 1] : '\0';
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && (next == '"' || next == '`' || next == '$' || next == '\\')) {
                current += next;
                ++i;
            } else if (c == '%' && next == '%') {
                current += '%';
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        // Runs of blanks add nothing, since finish pushes only when has_arg is set.
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '"') {
            quoted = true;
            has_arg = true;
        } else if (c == '%' && next == '%') {
            current += '%';
            has_arg = true;
            ++i;
        } else if (c == '%' && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))) {
            // For example, "app --x=%f %U" gives ["app", "--x="].
            ++i;  // a field code: what it would stand for is not ours to fill in
        } else {
            current += c;
            has_arg = true;
        }
    }
    // An unterminated quote makes the whole line unusable.
    if (quoted) return std::nullopt;
    finish();
    return args;
}

std::optional<std::string> resolve_program(const std::vector<std::string>& args,
                                           std::string_view path_env) {
    size_t at = 0;
    if (!args.empty() && base_name(args[0]) == "env") {
        at = 1;
        // For example, ["env", "A=1", "-i", "app"] moves at to 3.
        while (at < args.size() &&
               (args[at].find('=') != std::string::npos || args[at].starts_with("-"))) {
            ++at;
        }
    }
    // Also none when only env and its options are present.
    if (at >= args.size() || args[at].empty()) return std::nullopt;
    const std::string& program = args[at];
    if (base_name(program) == "flatpak" && at + 1 < args.size() && args[at + 1] == "run") {
        // The app, not the launcher every Flatpak app shares; none when no
        // installation exports it.
        return flatpak_run_launcher({args.begin() + static_cast<ptrdiff_t>(at), args.end()});
    }
    if (program.find('/') != std::string::npos) {
        // A relative path would name something in whatever folder we run in.
        if (program.front() != '/' || !is_executable_file(program)) return std::nullopt;
        return program_identity(program);
    }
    while (true) {
        size_t colon = path_env.find(':');
        std::string_view dir = path_env.substr(0, colon);
        // Relative PATH entries are skipped, for the same reason as relative program paths.
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate = std::string(dir) + "/" + program;
            // The first executable found in PATH order wins.
            if (is_executable_file(candidate)) return program_identity(candidate);
        }
        if (colon == std::string_view::npos) break;
        path_env.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace quorvel::platform
