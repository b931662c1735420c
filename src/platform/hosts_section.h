// The hosts file's text: its two encodings and the managed blocklist section.
// Pure functions, so every rule is tested without touching a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

inline constexpr std::string_view kBlocklistBeginMarker = "# >>> quorvel:blocklist >>>";
inline constexpr std::string_view kBlocklistEndMarker = "# <<< quorvel:blocklist <<<";
inline constexpr std::string_view kBlocklistHeader =
    "# Quorvel-managed blocklist. Don't edit by hand \u2014 the app rewrites this section.";
inline constexpr std::string_view kNoSitesBlockedLine = "# (no sites blocked)";

struct HostsText {
    std::string text;  // UTF-8
    bool utf16le = false;
};

// Pairs of bytes after the byte-order mark, little-endian; an odd last byte is dropped.
std::vector<uint16_t> utf16le_units(std::string_view bytes);

// FF FE at the start: UTF-16LE (unpaired surrogates become U+FFFD); anything
// else: UTF-8, each invalid sequence becoming U+FFFD.
HostsText decode_hosts_bytes(std::string_view bytes);
// The text in the encoding it was read in (UTF-16LE with its mark).
std::string encode_hosts_text(const HostsText& text);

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
// one empty line; trailing white space before it is dropped.
std::string rewrite_hosts_text(std::string_view text, const BlocklistEntries& entries);

// Whether the text holds a complete managed section.
bool has_blocklist_section(std::string_view text);

}  // namespace quorvel::platform
