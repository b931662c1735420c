/*
 * Parses one HTTP/1.x request from the bytes received so far and keeps no state between calls.
 * parse_head finds the blank line within the head limit and checks the request line. It splits the
 * target into path and query and gathers headers into a lower-cased map, joining repeats with ", "
 * except for the single-valued ones. It then checks Content-Length against the body limit.
 * parse_http_request reports NeedMore until the announced body is present and then copies exactly
 * that many bytes. query_value walks '&'-separated pairs in a query.
 */
#include "net/http_request.h"

#include <array>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"

namespace quorvel::net {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Headers that pick what the request is for or how long it is: two copies
// would let two readers of the same bytes disagree, so neither is chosen.
constexpr std::array<std::string_view, 3> kSingleHeaders = {"host", "origin", "content-length"};

// A refusal leaves head_size and body_size at 0, so the caller reads no further.
ParsedRequest refuse(int status, std::string reason) {
    ParsedRequest r;
    r.state = ParsedRequest::State::Refused;
    r.status = status;
    r.reason = std::move(reason);
    return r;
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

// Visible ASCII only: a browser percent-encodes everything else in a target.
bool is_target(std::string_view s) {
    if (s.empty() || s.front() != '/') return false;
    for (char c : s) {
        // Bytes at or over 0x80 are rejected as well: where char is signed they are negative and
        // fail the first test.
        if (c <= 0x20 || c >= 0x7f) return false;
    }
    return true;
}

// Field values: visible characters, spaces, tabs and bytes >= 0x80; no other controls.
bool is_field_value(std::string_view s) {
    for (char c : s) {
        // The cast keeps bytes at or over 0x80 from turning negative, so UTF-8 text in values
        // passes.
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Only ASCII letters change, whatever the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The head alone: Complete once the blank line has arrived, with everything
// but the body; Content-Length is checked and given in `body_size`.
ParsedRequest parse_head(std::string_view data, const RequestLimits& limits) {
    // Only the first max_head bytes and the blank line after them can hold the head.
    size_t end = data.substr(0, limits.max_head + kHeadEnd.size()).find(kHeadEnd);
    // With max_head 16384, 16388 bytes that hold no "\r\n\r\n" can no longer end the head within
    // the limit, so they are refused with 413; fewer bytes return the default NeedMore.
    if (end == std::string_view::npos) {
        if (data.size() >= limits.max_head + kHeadEnd.size()) {
            return refuse(413, "the request head is too large");
        }
        return {};
    }
    if (end > limits.max_head) return refuse(413, "the request head is too large");

    ParsedRequest parsed;
    HttpRequest& r = parsed.request;
    std::string_view head = data.substr(0, end);
    size_t line_end = head.find("\r\n");
    std::string_view first = head.substr(0, line_end);
    size_t s1 = first.find(' ');
    // s2 stays npos if either space is missing, so a single test at the next line covers both
    // cases.
    size_t s2 = s1 == std::string_view::npos ? s1 : first.find(' ', s1 + 1);
    if (s2 == std::string_view::npos) return refuse(400, "a malformed request line");
    std::string_view method = first.substr(0, s1);
    // A third space would end up in the version, which then fails the exact comparison two lines
    // down.
    std::string_view target = first.substr(s1 + 1, s2 - s1 - 1);
    std::string_view version = first.substr(s2 + 1);
    if (!is_token(method)) return refuse(400, "a malformed method");
    if (!is_target(target)) return refuse(400, "a malformed target");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(400, "not HTTP/1.x");
    r.method = std::string(method);
    r.target = std::string(target);
    r.path = std::string(path_of(target));
    // A query is taken only if '?' comes before any '#'. For "/a#x?y", '#' at 2 precedes '?' at 4,
    // so there is no query. With no '#', find returns npos, which is larger than any q.
    if (size_t q = target.find('?'); q != std::string_view::npos && q < target.find('#')) {
        std::string_view rest = target.substr(q + 1);
        r.query = std::string(rest.substr(0, rest.find('#')));
    }

    // A head without CRLF is only the request line, so the header loop never runs.
    size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        if (next == std::string_view::npos) next = head.size();
        std::string_view line = head.substr(pos, next - pos);
        // After the last line pos passes head.size(), which ends the loop.
        pos = next + 2;
        // Folded lines and space before the colon are old forms that readers
        // disagree on; nothing on a loopback needs them.
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return refuse(400, "a header line without a colon");
        if (!is_token(line.substr(0, colon))) return refuse(400, "a malformed header name");
        std::string_view value = trim(line.substr(colon + 1));
        if (!is_field_value(value)) return refuse(400, "a control character in a header");
        std::string name = lower(line.substr(0, colon));
        // The first value is kept; a repeat is appended as "a, b" unless its name is one of
        // kSingleHeaders.
        auto [it, inserted] = r.headers.try_emplace(name, value);
        if (inserted) continue;
        for (std::string_view single : kSingleHeaders) {
            if (name == single) return refuse(400, fmt::format("a repeated {} header", name));
        }
        it->second += ", ";
        it->second += value;
    }

    // Any Transfer-Encoding, whatever its value, is refused, even alongside a Content-Length.
    if (r.headers.count("transfer-encoding") != 0) {
        return refuse(501, "bodies in a transfer coding are not supported");
    }
    size_t length = 0;
    if (auto it = r.headers.find("content-length"); it != r.headers.end()) {
        const std::string& v = it->second;
        if (v.empty()) return refuse(400, "an empty Content-Length");
        for (char c : v) {
            if (c < '0' || c > '9') return refuse(400, "a malformed Content-Length");
            // Stops before the number can overflow; it is far over any limit by then.
            if (length > limits.max_body || length > (SIZE_MAX - 9) / 10) {
                return refuse(413, "the request body is too large");
            }
            length = length * 10 + static_cast<size_t>(c - '0');
        }
        // This catches a value that passed the loop's check only because the last digit came after
        // that check.
        if (length > limits.max_body) return refuse(413, "the request body is too large");
    }
    parsed.state = ParsedRequest::State::Complete;
    // head_size includes the blank line: with 100 bytes before "\r\n\r\n", end is 100 and
    // head_size is 104.
    parsed.head_size = end + kHeadEnd.size();
    parsed.body_size = length;
    return parsed;
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
    // The lookup is exact, so the name must already be lower-case to match the stored keys.
    auto it = headers.find(std::string(name));
    if (it == headers.end()) return std::nullopt;
    return std::string_view(it->second);
}

ParsedRequest parse_http_request(std::string_view data, const RequestLimits& limits) {
    ParsedRequest parsed = parse_head(data, limits);
    if (!parsed.complete()) return parsed;
    // The request is cleared, but head_size and body_size stay set, so the caller knows how many
    // bytes to wait for.
    if (data.size() < parsed.size()) {
        parsed.state = ParsedRequest::State::NeedMore;
        parsed.request = {};
        return parsed;
    }
    // Bytes past head_size + body_size, such as a pipelined next request, are not taken.
    parsed.request.body = std::string(data.substr(parsed.head_size, parsed.body_size));
    return parsed;
}

std::string_view path_of(std::string_view target) {
    // With neither '?' nor '#', find_first_of returns npos and the whole target is kept.
    return target.substr(0, target.find_first_of("?#"));
}

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    while (true) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t eq = pair.find('=');
        // An empty pair, as between "&&", is never matched, even by an empty key. A key sent
        // without '=' yields an empty string: "a=1&b" gives "" for "b".
        if (pair.substr(0, eq) == key && !pair.empty()) {
            return eq == std::string_view::npos ? std::string()
                                                : percent_decode(pair.substr(eq + 1), true);
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace quorvel::net
