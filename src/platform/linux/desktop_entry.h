// Desktop entries (the ".desktop" files that list installed programs on this
// platform): the [Desktop Entry] group, its value escapes, the Exec command
// line and the program it starts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folders.h"

namespace quorvel::platform {

// The [Desktop Entry] group of one file, its values as written (escapes kept).
struct DesktopEntry {
    std::vector<std::pair<std::string, std::string>> values;

    // The value of `key` (exact, case-sensitive, so "Name" never finds
    // "Name[de]") with its escapes decoded; none when absent.
    std::optional<std::string> text(std::string_view key) const;
    // True only for a stored "true" (or "1").
    bool flag(std::string_view key) const;
};

// None when the file has no [Desktop Entry] group. Comments, blank lines,
// other groups and lines without "=" are passed over; of a key written twice
// the first stays.
std::optional<DesktopEntry> parse_desktop_entry(std::string_view text);

// Anything larger is not a desktop entry.
inline constexpr size_t kMaxDesktopEntryBytes = 1 << 20;

// The [Desktop Entry] group of the file at `path`. None when it is no regular
// file (a FIFO or a device is never opened for reading), holds more than
// kMaxDesktopEntryBytes, cannot be read or has no such group.
std::optional<DesktopEntry> read_desktop_entry(const std::string& path);

// \s \n \t \r and \\ decoded; any other backslash stays as written, for the
// Exec quoting rules that read it next.
std::string unescape_desktop_value(std::string_view raw);

// An Exec value (escapes already decoded) as its arguments: double quotes
// removed with the \" \` \$ \\ inside them, field codes such as %U dropped
// (an argument made only of them disappears), %% kept as one %. None when a
// quote is left open.
std::optional<std::vector<std::string>> split_exec(std::string_view exec);

// The program a command line starts, as an absolute path with links resolved:
// an absolute first argument that is an executable file, or a bare name found
// on `path_env` (colon-separated folders). A leading "env" with its options
// and NAME=value settings is looked through. A sandboxed app is its own
// launcher: `flatpak run APPID` gives the exported INSTALLATION/exports/bin/APPID,
// and a Snap's /snap/bin/NAME keeps its name. None when nothing is found.
// How a program's path is compared: with links resolved, except a sandboxed
// app's launcher, which a link to the shared launcher would lose.
std::string program_identity(const std::string& path);

std::optional<std::string> resolve_program(const std::vector<std::string>& args,
                                           std::string_view path_env);

}  // namespace quorvel::platform
