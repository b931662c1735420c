// Reading one HTTP/1.1 request from the bytes a loopback client sent.
//
// The reader is incremental and keeps no state: call it again with everything
// read so far and it answers complete, need more, or refused with the status
// to answer. Only what the loopback servers need is taken: origin-form
// targets, bodies framed by Content-Length; anything else is refused.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::net {

struct HttpRequest {
    std::string method;
    std::string target;                          // as sent: path, then '?' and the query
    std::string path;                            // the target up to '?' or '#'
    std::string query;                           // after '?' up to '#', without the '?'
    std::map<std::string, std::string> headers;  // names lower-cased, values trimmed
    std::string body;

    // The value of the header `name` (lower-case), or none.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct RequestLimits {
    size_t max_head = 16 * 1024;  // request line and headers, up to the blank line
    size_t max_body = 1024 * 1024;
};

struct ParsedRequest {
    enum class State { NeedMore, Complete, Refused };

    State state = State::NeedMore;
    // Complete: the request. Its body is exactly Content-Length bytes.
    HttpRequest request;
    // Once the head is known (0 before): its bytes up to and with the blank
    // line, and the body length it announces. Bytes after the body are not
    // part of the request.
    size_t head_size = 0;
    size_t body_size = 0;
    // Refused: the status to answer (400, 413 or 501) and why, for the log.
    int status = 0;
    std::string reason;

    bool complete() const { return state == State::Complete; }
    bool refused() const { return state == State::Refused; }
    size_t size() const { return head_size + body_size; }
};

// Reads one request from the start of `data`. Header values (Host, Origin,
// Content-Length) come from the head only; a repeated Host, Origin or
// Content-Length is refused (400), as is any Transfer-Encoding (501). A head
// or announced body over the limits is refused with 413 before it is read.
ParsedRequest parse_http_request(std::string_view data, const RequestLimits& limits);

// The path of a target: everything before '?' or '#'.
std::string_view path_of(std::string_view target);

// The value of the first `key` in a query ("a=1&b=2", without '?'),
// percent-decoded ('+' is a space); none when the key is absent. The key is
// matched as sent.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

}  // namespace quorvel::net
