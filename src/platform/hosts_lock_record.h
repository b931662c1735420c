// The stretches in which a lock keeps a site blocked: how they travel in a
// request to the privileged helper ("lock FROM_MS UNTIL_MS SITE"), how the
// helper keeps them in a record of root's for each user, and the rules it
// applies to them. Pure functions; the files are in linux/hosts_lock_files.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts_section.h"

namespace quorvel::platform {

// Root's folder of records, one file per uid: root's alone to change and
// everyone's to read, so that a user's program can read its own.
inline constexpr std::string_view kHostsLockRecordFolder = "/var/lib/quorvel/locks";
std::string hosts_lock_record_path(uint32_t user, std::string_view folder = kHostsLockRecordFolder);

// No lock reaches further than this past the helper's now: neither a request
// nor a garbled record can keep a site blocked for good.
inline constexpr int64_t kMaxLockHorizonMs = int64_t{31} * 24 * 3600 * 1000;
// The latest end a window may have at `now_ms`: now + kMaxLockHorizonMs, or
// the largest instant there is.
int64_t last_lock_end(int64_t now_ms);
// What the program sends reaches a day less far, so that a clock read a
// moment later, or stepped a little, still takes it.
inline constexpr int64_t kLockSendHorizonMs = int64_t{30} * 24 * 3600 * 1000;
// Far above a real lock's stretches (sites times focus phases); the record
// holds what several requests added.
inline constexpr size_t kMaxLockWindowsPerRequest = 4096;
inline constexpr size_t kMaxLockRecordWindows = 2 * kMaxLockWindowsPerRequest;
// A record of the most windows, with room to spare.
inline constexpr size_t kMaxLockRecordBytes = 4 * 1024 * 1024;

inline constexpr std::string_view kLockLinePrefix = "lock ";

// A site a lock can name: a host name in its normal form, without a leading
// "www.", that a section could list (not a local or special-use name).
bool is_lock_site(std::string_view site);

// "lock {from_ms} {until_ms} {site}".
std::string lock_window_line(const HostsLockWindow& window);
// The window a line says: two plain decimal numbers (no sign, no leading
// zero), from before until, and a lock site, each after one space; none for
// any other text.
std::optional<HostsLockWindow> parse_lock_window_line(std::string_view line);

// What the program hands the helper at `now_ms`: windows of lock sites that
// have not ended, cut at now + kLockSendHorizonMs, the earliest
// kMaxLockWindowsPerRequest by start. Later ones go with a later write (each
// phase edge and lock end writes again).
std::vector<HostsLockWindow> lock_windows_to_send(std::vector<HostsLockWindow> windows,
                                                  int64_t now_ms);

// The kept windows and the added ones as one set: those ended by `now_ms`
// dropped, the windows of one site that overlap or touch made one, sorted by
// site, then start. No stretch of either is ever shortened.
std::vector<HostsLockWindow> merge_lock_windows(std::vector<HostsLockWindow> kept,
                                                const std::vector<HostsLockWindow>& added,
                                                int64_t now_ms);

// The first window (in the order given) that holds `now_ms` and whose site the
// entries leave out, comparing bare forms (letter case, a leading "www.");
// no entries (a removal) leave every site out.
std::optional<HostsLockWindow> lock_left_out(const std::vector<HostsLockWindow>& windows,
                                             const BlocklistEntries* entries, int64_t now_ms);

// The sites of the windows that hold `now_ms`, each once, in the order given.
std::vector<std::string> locked_sites_at(const std::vector<HostsLockWindow>& windows,
                                         int64_t now_ms);

// The earliest start or end of a window after `now_ms`: when what is locked
// changes next.
std::optional<int64_t> next_lock_edge(const std::vector<HostsLockWindow>& windows, int64_t now_ms);

// A record: "quorvel-locks 1", one lock line per window, "end", each line
// ending in LF.
std::string encode_lock_record(const std::vector<HostsLockWindow>& windows);

struct LockRecord {
    std::vector<HostsLockWindow> windows;
    // Why the text was not a whole record, for the log; none when it was.
    std::optional<std::string> problem;
};
// Only root writes a record, so one that is not whole (cut short by a fault,
// a line garbled, more windows than it may hold) is damage, not an attack:
// every line that still reads as a window is kept, since dropping it would
// lift a lock, and the rest goes. Every window read is cut at now +
// kMaxLockHorizonMs, so that neither a garbled number nor a clock set back
// keeps a site blocked for good.
LockRecord decode_lock_record(std::string_view text, int64_t now_ms);

}  // namespace quorvel::platform
