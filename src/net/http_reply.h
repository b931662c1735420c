// Writing HTTP/1.1 replies: the head text on its own (for servers that frame
// their bodies themselves, such as an event stream) and a whole reply with
// its Content-Length.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    int status = 200;
    // Sent in this order; Content-Length is added after them.
    HeaderList headers;
    std::string body;
};

// "OK", "Not Found", ...; "Unknown" for a status without a phrase here.
std::string_view reason_phrase(int status);

// "HTTP/1.1 <status> <reason>\r\n", each header as "Name: value\r\n", then the
// blank line. A header whose name or value holds CR, LF or NUL is left out:
// it would end the head early or start a header nobody chose.
std::string format_reply_head(int status, const HeaderList& headers);

// The whole reply: the head with Content-Length after the given headers, then
// the body unless `head_only` (an answer to HEAD keeps the length).
std::string format_reply(const HttpReply& reply, bool head_only = false);

}  // namespace quorvel::net
