/*
 * Builds the server's replies as strings, and every head goes through reply_head, which appends
 * the two anti-framing headers after the caller's own. Plain replies carry Content-Length and
 * Connection: close. The API replies name an Allow-Origin only when the caller passes an origin.
 * The event stream's head is built once and kept.
 */
#include "services/block_page_server/replies.h"

#include <utility>

#include <fmt/format.h>

#include "net/http_reply.h"
#include "platform/extension_link.h"

namespace quorvel::services {

namespace {

// Sent in every head below, the stream's included, so the browser keeps none of them.
constexpr std::string_view kNoCache = "no-cache, no-store, must-revalidate";

// Every head of this server: no page may frame what it sends (the newer header
// for browsers that know it, the older for the rest).
std::string reply_head(int status, net::HeaderList headers) {
    // `headers` is taken by value, so these appends never touch a caller's list.
    headers.emplace_back("X-Frame-Options", "DENY");
    headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
    return net::format_reply_head(status, headers);
}

}  // namespace

std::string_view event_stream_head() {
    // A function-local static is built once on first call, and its initialisation is thread-safe
    // by the language's rules. The returned view stays valid for the rest of the program.
    static const std::string head =
        reply_head(200, {
                            {"Content-Type", "text/event-stream; charset=utf-8"},
                            {"Cache-Control", std::string(kNoCache)},
                            {"Connection", "keep-alive"},
                            {"Access-Control-Allow-Origin", "*"},
                        });
    return head;
}

// A caller sending the body from its own buffer must send exactly body_size bytes after this head.
std::string format_response_head(int status, std::string_view content_type, size_t body_size) {
    return reply_head(status, {
                                  {"Content-Type", std::string(content_type)},
                                  {"Content-Length", std::to_string(body_size)},
                                  {"Cache-Control", std::string(kNoCache)},
                                  {"Connection", "close"},
                              });
}

// Example: 200, "text/plain", "ok" gives a head with Content-Length 2, then "ok".
std::string format_response(int status, std::string_view content_type, std::string_view body) {
    std::string out = format_response_head(status, content_type, body.size());
    out.append(body);
    return out;
}

std::string format_json_response(int status, const Json& value) {
    return format_response(status, "application/json", dump_json(value));
}

std::string format_api_json_response(const Json& value, const std::optional<std::string>& origin) {
    return format_api_json_text(dump_json(value), origin);
}

std::string format_api_json_text(std::string_view body, const std::optional<std::string>& origin) {
    std::string out = format_api_json_head(body.size(), origin);
    out.append(body);
    return out;
}

// Always 200; without an origin no Allow-Origin header is sent, so CORS keeps the body from other
// origins' pages.
std::string format_api_json_head(size_t body_size, const std::optional<std::string>& origin) {
    net::HeaderList headers = {
        {"Content-Type", "application/json"},
        {"Content-Length", std::to_string(body_size)},
        {"Cache-Control", std::string(kNoCache)},
    };
    if (origin) headers.emplace_back("Access-Control-Allow-Origin", *origin);
    headers.emplace_back("Access-Control-Allow-Methods", "GET");
    headers.emplace_back("Connection", "close");
    return reply_head(200, std::move(headers));
}

// Unlike the API head, the preflight also allows POST and OPTIONS.
std::string format_preflight(const std::optional<std::string>& origin) {
    net::HeaderList headers;
    if (origin) headers.emplace_back("Access-Control-Allow-Origin", *origin);
    headers.emplace_back("Access-Control-Allow-Methods", "POST, GET, OPTIONS");
    // The extension sends its key in a header of its own.
    headers.emplace_back("Access-Control-Allow-Headers",
                         fmt::format("Content-Type, {}", platform::extension_link::kKeyHeader));
    headers.emplace_back("Content-Length", "0");
    headers.emplace_back("Connection", "close");
    return reply_head(204, std::move(headers));
}

std::string format_method_not_allowed() {
    return format_response(405, "text/plain", "405");
}

}  // namespace quorvel::services
