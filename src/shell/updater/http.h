// The updater's two requests over libcurl: the release description, read
// whole, and the package, streamed chunk by chunk. Every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quorvel::shell::updater {

struct NetTimeouts {
    std::chrono::milliseconds connect{30'000};
    // The whole release-description request.
    std::chrono::milliseconds description{60'000};
    // A download that receives nothing for this long fails.
    std::chrono::milliseconds stall{60'000};
    // The whole package download.
    std::chrono::milliseconds download{3'600'000};
};

struct NetPolicy {
    NetTimeouts timeouts;
    // Plain http, to 127.0.0.1, [::1] or localhost only; for tests against a local server.
    bool allow_loopback_http = false;
    // What the requests name as their user agent.
    std::string user_agent;
};

// Whether the address may be fetched under the policy: https, or loopback http when allowed.
Result<void> check_address(std::string_view url, const NetPolicy& policy);

// The body of a successful answer, at most `max_bytes` long.
Result<std::string> fetch_text(std::string_view url, const NetPolicy& policy, size_t max_bytes);

// Called once per received chunk: its bytes and the length the answer announced (none: not
// announced).
using ChunkSink = std::function<void(std::string_view chunk, std::optional<uint64_t> announced)>;

// Streams a successful answer's body into `sink`; nothing of an unsuccessful answer reaches it.
Result<void> download(std::string_view url, const NetPolicy& policy, const ChunkSink& sink);

}  // namespace quorvel::shell::updater
