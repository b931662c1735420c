// The hosts file's bytes in either of its two encodings and the managed
// blocklist section.
// Pure functions, so every rule is tested without touching a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

inline constexpr std::string_view kBlocklistBeginMarker = "# >>> quorvel:blocklist >>>";
inline constexpr std::string_view kBlocklistEndMarker = "# <<< quorvel:blocklist <<<";
inline constexpr std::string_view kBlocklistHeader =
    "# Quorvel-managed blocklist. Don't edit by hand \u2014 the app rewrites this section.";
inline constexpr std::string_view kNoSitesBlockedLine = "# (no sites blocked)";

// Larger than this, a file is taken for something other than a hosts file.
inline constexpr size_t kMaxHostsFileBytes = 8 * 1024 * 1024;

// Why these bytes are not a hosts file, or none: larger than
// kMaxHostsFileBytes, or binary (a NUL byte; in the UTF-16LE form a NUL unit).
std::optional<std::string> hosts_bytes_problem(std::string_view bytes);

// What the managed section lists: the domains that normalize_domain accepts,
// normalised, in the caller's order (repeats kept), and whether the caller's
// list was empty, which the section says in a line of its own.
struct BlocklistEntries {
    std::vector<std::string> domains;
    bool none_given = false;
    bool operator==(const BlocklistEntries&) const = default;
};
// Entries the validation refuses are skipped without a word.
BlocklistEntries blocklist_entries(const std::vector<std::string>& given);

// The managed section, every line ending in LF: markers, header, then one
// "0.0.0.0 domain" per entry, or "# (no sites blocked)" for an empty list.
std::string build_blocklist_section(const BlocklistEntries& entries);

// The file's text without its complete managed sections (a begin marker
// followed by an end marker with no other marker between). A marker without
// its partner is the user's text and stays, so nothing outside a section is
// ever lost.
std::string remove_blocklist_sections(std::string_view text);

// The text with its sections replaced by one new section at its end, after
// one empty line; trailing white space before it is dropped. Every other byte
// stays as it was, valid UTF-8 or not.
std::string rewrite_hosts_text(std::string_view text, const BlocklistEntries& entries);

// The same rewrite of a file's bytes in the file's own encoding: FF FE at the
// start means UTF-16LE, whose units are kept as they are (an odd last byte is
// dropped); anything else is rewritten as rewrite_hosts_text does.
std::string rewrite_hosts_bytes(std::string_view bytes, const BlocklistEntries& entries);

// Whether a rewrite with `entries` would leave the bytes as they are. Bytes
// without a section count as in step with an empty list, so nothing is added
// to a hosts file that never held a block.
bool hosts_bytes_in_step(std::string_view bytes, const BlocklistEntries& entries);

}  // namespace quorvel::platform
