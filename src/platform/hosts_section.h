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

// The hosts file is the machine's, so each user's program keeps a section of
// its own, "# >>> quorvel:blocklist uid=1001 >>>" to
// "# <<< quorvel:blocklist uid=1001 <<<". Earlier versions wrote one section
// for everyone between these two markers; whoever writes next takes it for
// their own old section.
inline constexpr std::string_view kSharedBlocklistBeginMarker = "# >>> quorvel:blocklist >>>";
inline constexpr std::string_view kSharedBlocklistEndMarker = "# <<< quorvel:blocklist <<<";
inline constexpr std::string_view kBlocklistHeader =
    "# Quorvel-managed blocklist. Don't edit by hand \u2014 the app rewrites this section.";
inline constexpr std::string_view kNoSitesBlockedLine = "# (no sites blocked)";
// The address a blocked name is given. On Linux 0.0.0.0 (and ::) reach this
// machine's own listeners, so another user's server could answer for the
// blocked site; a connection to the broadcast address fails at once.
inline constexpr std::string_view kBlockedAddress = "255.255.255.255";
// What earlier versions gave; their lines still make a section, rewritten at the next write.
inline constexpr std::string_view kEarlierBlockedAddress = "0.0.0.0";

// Larger than this, a file is taken for something other than a hosts file.
inline constexpr size_t kMaxHostsFileBytes = 8 * 1024 * 1024;

// Why these bytes are not a hosts file, or none: larger than
// kMaxHostsFileBytes, or binary (a NUL byte; in the UTF-16LE form a NUL unit).
std::optional<std::string> hosts_bytes_problem(std::string_view bytes);

// What the managed section lists: the domains that normalize_domain accepts,
// normalised, in the caller's order (repeats kept), and whether the caller's
// list was empty, which the section says in a line of its own. Names of this
// machine or the local network (is_local_or_special_use_name) are never listed.
//
// A lock is a promise the user made: a stretch [from_ms, until_ms) of Unix
// milliseconds in which `site` (in its bare form: lower case, no leading
// "www.") stays blocked whatever is asked. The entries carry the program's to
// the privileged helper, which keeps them; the section never shows them.
struct HostsLockWindow {
    std::string site;
    int64_t from_ms = 0;
    int64_t until_ms = 0;
    bool operator==(const HostsLockWindow&) const = default;
};
struct BlocklistEntries {
    std::vector<std::string> domains;
    bool none_given = false;
    std::vector<HostsLockWindow> locks = {};
    bool operator==(const BlocklistEntries&) const = default;
};
// Entries the validation refuses are skipped without a word.
BlocklistEntries blocklist_entries(const std::vector<std::string>& given);

std::string blocklist_begin_marker(uint32_t user);
std::string blocklist_end_marker(uint32_t user);

// The user's managed section, every line ending in LF: markers, header, then
// one "255.255.255.255 domain" per entry, or "# (no sites blocked)" for an
// empty list.
std::string build_blocklist_section(uint32_t user, const BlocklistEntries& entries);

// A section is only what a writer of ours wrote, line for line: a begin
// marker, the header, then host lines ("255.255.255.255 name", or "0.0.0.0
// name" of earlier versions, the name as normalize_domain gives it back) or
// the one "# (no sites blocked)" line, then the end marker of the same owner
// (the same uid, or both shared). Each line is its text from the line's first
// byte, then nothing but spaces, tabs or a CR (what editors and line-end
// conversions leave). Marker lines with anything else between them, a marker
// without its partner, or one inside a line, are the administrator's text and
// stay with every line between them, so no write ever removes a line it did
// not write; where lines around a section taken out would make a section, an
// empty line stays between them. Sections are found in one pass over the lines.
//
// The text with the user's section (and the shared one of earlier versions)
// replaced by a new one. The first of them is rewritten where it stands and
// any other goes, as remove_blocklist_bytes takes it out; with none, the new
// section is added at the end after one empty line (and after a line break
// when the text has no final one; the section then goes without one). Every
// other byte stays as it was, white space, line ends and invalid UTF-8
// included, and other users' sections keep their places among the rest.
std::string rewrite_hosts_text(std::string_view text, uint32_t user,
                               const BlocklistEntries& entries);

// The same rewrite of a file's bytes in the file's own encoding: FF FE at the
// start means UTF-16LE, whose units are kept as they are (an odd last byte is
// dropped); anything else is rewritten as rewrite_hosts_text does.
std::string rewrite_hosts_bytes(std::string_view bytes, uint32_t user,
                                const BlocklistEntries& entries);

// The bytes without the user's section and the shared one, or, for no user,
// without any section. A section goes with its lines and the one empty line
// (a lone LF) just above it, which adding it put there; a last section
// without a final line break takes the line break above it too. So removing
// what a write added gives back the bytes as they were. A section that follows
// right after those taken out keeps that empty line as its own, so that its
// removal later never takes the line above. Bytes without such a section come
// back as they are.
std::string remove_blocklist_bytes(std::string_view bytes, std::optional<uint32_t> user);

// Whether the file already holds what the user's rewrite with `entries` would
// write for that user, wherever the section stands. Bytes without a section
// of the user's count as in step with an empty list, so nothing is added to a
// hosts file that never held a block; the shared section never is in step.
bool hosts_bytes_in_step(std::string_view bytes, uint32_t user, const BlocklistEntries& entries);

// Marker lines that make no section (a marker without its partner, or lines between two
// markers that no writer of ours wrote): none when there are none, else one sentence for
// the log saying which markers were left alone and why (line numbers, whose), no file name.
std::optional<std::string> hosts_markers_left_alone(std::string_view bytes);

}  // namespace quorvel::platform
