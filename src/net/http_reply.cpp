/*
 * Builds the text of HTTP/1.1 replies. reason_phrase maps a status code to its phrase.
 * format_reply_head writes the status line and the headers, dropping any header that could break
 * the head. format_reply copies the caller's headers, appends Content-Length from the body size,
 * and adds the body unless only the head is wanted.
 */
#include "net/http_reply.h"

#include <fmt/format.h>

namespace quorvel::net {

namespace {

bool is_safe_in_head(std::string_view s) {
    // The explicit length of 3 puts the NUL inside the searched set; a plain literal would end at
    // it and leave only CR and LF.
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

std::string format_reply_head(int status, const HeaderList& headers) {
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", status, reason_phrase(status));
    for (const auto& [name, value] : headers) {
        // An empty name is skipped too, since it would write a line that starts with ": ".
        if (name.empty() || !is_safe_in_head(name) || !is_safe_in_head(value)) continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

std::string format_reply(const HttpReply& reply, bool head_only) {
    // Copied, so the caller's HttpReply keeps its headers; a Content-Length the caller already set
    // is still sent, followed by this one.
    HeaderList headers = reply.headers;
    headers.emplace_back("Content-Length", std::to_string(reply.body.size()));
    std::string out = format_reply_head(reply.status, headers);
    if (!head_only) out += reply.body;
    return out;
}

}  // namespace quorvel::net
