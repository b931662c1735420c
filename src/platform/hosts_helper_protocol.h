// What the program sends the privileged hosts helper on its standard input,
// and the one line the helper answers on its standard output.
#pragma once

#include <chrono>
#include <cstddef>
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
// per line, "end".
std::string encode_hosts_request(const BlocklistEntries& entries);

// Asks for the caller's section to be taken out: "quorvel-blocklist 1",
// "remove", "end".
std::string encode_hosts_removal_request();

// The entries to write, none for a removal, or Invalid saying why the text
// was refused: a missing header or end line, more than the bounds allow, or
// any line that is not a domain in its normal form.
Result<std::optional<BlocklistEntries>> decode_hosts_request(std::string_view text);

// "ok", or "error {kind} {message}" with the error's kind name.
std::string encode_hosts_reply(const Result<void>& outcome);

// The outcome a reply reports; none when the text is not a reply.
std::optional<Result<void>> decode_hosts_reply(std::string_view text);

}  // namespace quorvel::platform
