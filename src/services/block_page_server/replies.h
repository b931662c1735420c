// The block-page server's replies, byte for byte. Every reply closes its
// connection but the event stream's, which frames its own events. None may be
// shown in another page's frame: a page that hides the block page under a
// button of its own would have the user's click unblock the site.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvel::services {

// The stream head: no length, kept open, readable by any extension.
std::string_view event_stream_head();
inline constexpr std::string_view kConnectedEvent = "event: blocklist-changed\ndata: connected\n\n";
inline constexpr std::string_view kChangedEvent = "event: blocklist-changed\ndata: {}\n\n";
// A comment: its write is what finds a client that has gone.
inline constexpr std::string_view kKeepAliveComment = ": keep-alive\n\n";

// Status, Content-Type, Content-Length, no caching, Connection: close; then the body.
std::string format_response(int status, std::string_view content_type, std::string_view body);
// Its head alone, for a body of `body_size` bytes sent from where it is kept.
std::string format_response_head(int status, std::string_view content_type, size_t body_size);

// `value` as compact JSON, without CORS headers.
std::string format_json_response(int status, const Json& value);

// 200 with `value`, readable by `origin` when one is given.
std::string format_api_json_response(const Json& value, const std::optional<std::string>& origin);
// The same with the JSON text already made.
std::string format_api_json_text(std::string_view body, const std::optional<std::string>& origin);
// Its head alone, for a body of `body_size` bytes.
std::string format_api_json_head(size_t body_size, const std::optional<std::string>& origin);

// The answer to any OPTIONS request: 204, head only.
std::string format_preflight(const std::optional<std::string>& origin);

// 405 "405": a method or path this server does not serve.
std::string format_method_not_allowed();

}  // namespace quorvel::services
