// What the program sends the privileged hosts helper on its standard input,
// and the one line the helper answers on its standard output.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/hosts_section.h"

namespace quorvel::platform {

inline constexpr std::string_view kHostsHelperName = "quorvel-hosts-helper";
// The polkit action that lets the helper run as root.
inline constexpr std::string_view kHostsHelperAction = "com.quorvel.app.hosts";

// Bounds on what the helper reads: far above any real blocklist.
inline constexpr size_t kHostsHelperMaxRequestBytes = 4 * 1024 * 1024;
inline constexpr size_t kHostsHelperMaxDomains = 16384;
// The whole request must arrive within this: a caller holding its end open
// must not keep a root process alive.
inline constexpr std::chrono::seconds kHostsHelperRequestDeadline{5};

// Lines: "quorvel-blocklist 1", "given" or "none given", one normalised domain
// per line, then one "lock {from_ms} {until_ms} {site}" per lock window, "end".
// A request without lock lines means what it meant before they existed.
std::string encode_hosts_request(const BlocklistEntries& entries);

// Asks for the caller's section to be taken out: "quorvel-blocklist 1",
// "remove", "end".
std::string encode_hosts_removal_request();

// The entries to write, none for a removal, or Invalid saying why the text
// was refused: a missing header or end line, more than the bounds allow, any
// line that is neither a domain in its normal form nor a lock line
// (parse_lock_window_line), or a lock that reaches past kMaxLockHorizonMs from
// `now_ms`, the reader's own clock.
Result<std::optional<BlocklistEntries>> decode_hosts_request(std::string_view text, int64_t now_ms);

// The helper's refusal of a write that would lift a locked site:
// PermissionDenied "{site} is locked until {t}", t as lock_end_text words it.
AppError hosts_lock_refusal(std::string_view site, int64_t until_ms, int64_t now_ms);
// Whether an error is that refusal (and not, say, polkit's).
bool is_hosts_lock_refusal(const AppError& error);

// "ok", or "error {kind} {message}" with the error's kind name.
std::string encode_hosts_reply(const Result<void>& outcome);

// The outcome a reply reports; none when the text is not a reply.
std::optional<Result<void>> decode_hosts_reply(std::string_view text);

}  // namespace quorvel::platform
