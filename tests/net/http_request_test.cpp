#include "net/http_request.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace quorvel::net {
namespace {

using namespace std::string_literals;
using State = ParsedRequest::State;

const RequestLimits kLimits{};

TEST(NetHttpRequest, ReadsWholeRequests) {
    struct Case {
        std::string raw;
        std::string method, target, path, query;
        std::map<std::string, std::string> headers;
        std::string body;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:8732\r\n\r\n",
         "GET",
         "/",
         "/",
         "",
         {{"host", "127.0.0.1:8732"}},
         ""},
        {"GET /a/b?x=1&y=%20#frag HTTP/1.0\r\n\r\n",
         "GET",
         "/a/b?x=1&y=%20#frag",
         "/a/b",
         "x=1&y=%20",
         {},
         ""},
        // Names are lower-cased, values trimmed of spaces and tabs; an empty value is a value.
        {"POST /invoke HTTP/1.1\r\nX-Quorvel-Token: \t abc \r\nCONTENT-length: 4\r\nX-Empty:\r\n"
         "\r\nbody",
         "POST",
         "/invoke",
         "/invoke",
         "",
         {{"x-quorvel-token", "abc"}, {"content-length", "4"}, {"x-empty", ""}},
         "body"},
        // Repeats of an ordinary header are joined, as HTTP lists are.
        {"GET /?q HTTP/1.1\r\nAccept: a\r\naccept: b\r\n\r\n",
         "GET",
         "/?q",
         "/",
         "q",
         {{"accept", "a, b"}},
         ""},
        // Bytes after the announced body are not part of this request.
        {"POST /emit HTTP/1.1\r\nContent-Length: 2\r\n\r\nokGET / HTTP/1.1\r\n\r\n",
         "POST",
         "/emit",
         "/emit",
         "",
         {{"content-length", "2"}},
         "ok"},
        // Bytes above 0x7f in a value are kept as they are.
        {"GET / HTTP/1.1\r\nX-Name: caf\xc3\xa9\r\n\r\n",
         "GET",
         "/",
         "/",
         "",
         {{"x-name", "caf\xc3\xa9"}},
         ""},
    };
    for (const Case& c : cases) {
        ParsedRequest p = parse_http_request(c.raw, kLimits);
        ASSERT_EQ(p.state, State::Complete) << c.raw << " -> " << p.reason;
        EXPECT_EQ(p.request.method, c.method) << c.raw;
        EXPECT_EQ(p.request.target, c.target) << c.raw;
        EXPECT_EQ(p.request.path, c.path) << c.raw;
        EXPECT_EQ(p.request.query, c.query) << c.raw;
        EXPECT_EQ(p.request.headers, c.headers) << c.raw;
        EXPECT_EQ(p.request.body, c.body) << c.raw;
        EXPECT_EQ(p.size(), c.raw.find("\r\n\r\n") + 4 + c.body.size()) << c.raw;
    }
}

TEST(NetHttpRequest, EveryShorterPrefixNeedsMore) {
    // Whatever way the bytes are split across reads, nothing completes early.
    const std::string raw =
        "POST /invoke?x=1 HTTP/1.1\r\nHost: localhost:9\r\nContent-Length: 11\r\n\r\nhello world";
    for (size_t n = 0; n < raw.size(); ++n) {
        ParsedRequest p = parse_http_request(std::string_view(raw).substr(0, n), kLimits);
        ASSERT_EQ(p.state, State::NeedMore) << n;
        // Once the head is in, its size and the body's are known.
        if (n >= raw.find("\r\n\r\n") + 4) {
            EXPECT_EQ(p.size(), raw.size()) << n;
        }
    }
    ParsedRequest whole = parse_http_request(raw, kLimits);
    ASSERT_TRUE(whole.complete());
    EXPECT_EQ(whole.request.body, "hello world");
}

TEST(NetHttpRequest, HeadersComeFromTheHeadNeverTheBody) {
    // A body that looks like headers must not add or replace any.
    const std::string body = "\r\nHost: evil.example\r\nOrigin: http://evil.example\r\n\r\n";
    const std::string raw = "POST /emit HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    ParsedRequest p = parse_http_request(raw, kLimits);
    ASSERT_TRUE(p.complete()) << p.reason;
    EXPECT_EQ(p.request.header("host"), "127.0.0.1:1");
    EXPECT_EQ(p.request.header("origin"), std::nullopt);
    EXPECT_EQ(p.request.body, body);
}

TEST(NetHttpRequest, RefusesWithTheStatusToAnswer) {
    const RequestLimits small{.max_head = 64, .max_body = 10};
    struct Case {
        std::string raw;
        int status;
    };
    const Case cases[] = {
        // Malformed request lines.
        {"\r\n\r\n", 400},
        {"GET\r\n\r\n", 400},
        {"GET /\r\n\r\n", 400},
        {"GET  / HTTP/1.1\r\n\r\n", 400},
        {"GET / FTP/1.0\r\n\r\n", 400},
        {"GET / HTTP/2\r\n\r\n", 400},
        {"GET / HTTP/1.1 \r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\n\r\n", 400},
        {"GET x HTTP/1.1\r\n\r\n", 400},
        {"GET http://evil.example/ HTTP/1.1\r\n\r\n", 400},
        {"GET /a\x01 HTTP/1.1\r\n\r\n", 400},
        // Malformed header lines.
        {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n: empty name\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX-A: 1\r\n folded\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX-A: a\nHost: b\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX-A: a\rb\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n"s, 400},
        // Two of a header that picks the server, the page or the length.
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nHOST: b\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nOrigin: http://a\r\norigin: http://a\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", 400},
        // Lengths that are not plain numbers.
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1 1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 0x1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", 400},
        // Too large: refused from the head, before the body is read.
        {"POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999999\r\n\r\n", 413},
        {"GET /" + std::string(100, 'a') + " HTTP/1.1\r\n\r\n", 413},
        {"GET /" + std::string(100, 'a'), 413},
        // Bodies in a transfer coding are not read here.
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
    };
    for (const Case& c : cases) {
        ParsedRequest p = parse_http_request(c.raw, small);
        EXPECT_EQ(p.state, State::Refused) << testing::PrintToString(c.raw);
        EXPECT_EQ(p.status, c.status) << testing::PrintToString(c.raw) << " " << p.reason;
        EXPECT_FALSE(p.reason.empty());
    }
}

TEST(NetHttpRequest, LimitsHoldToTheByte) {
    const RequestLimits limits{.max_head = 40, .max_body = 5};
    const std::string line = "GET / HTTP/1.1\r\nX: ";
    // A head of exactly max_head bytes (before the blank line) is read; one more is not.
    std::string fits = line + std::string(limits.max_head - line.size(), 'v') + "\r\n\r\n";
    EXPECT_TRUE(parse_http_request(fits, limits).complete());
    std::string over = line + std::string(limits.max_head - line.size() + 1, 'v') + "\r\n\r\n";
    EXPECT_EQ(parse_http_request(over, limits).status, 413);
    // Without its blank line, a head is refused once it can no longer fit.
    std::string open = line + std::string(limits.max_head - line.size(), 'v') + "\r\n\r";
    EXPECT_EQ(parse_http_request(open, limits).state, State::NeedMore);
    EXPECT_EQ(parse_http_request(open + "x", limits).status, 413);

    EXPECT_TRUE(
        parse_http_request("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n12345", limits).complete());
    EXPECT_EQ(parse_http_request("POST / HTTP/1.1\r\nContent-Length: 6\r\n\r\n", limits).status,
              413);
}

// The reader waits for exactly the announced size once the head is in.
TEST(NetHttpRequest, AHeadWhoseBodyIsStillComingTellsTheWholeSize) {
    const std::string raw = "POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\npart";
    ParsedRequest waiting = parse_http_request(raw, kLimits);
    EXPECT_EQ(waiting.state, State::NeedMore);
    EXPECT_EQ(waiting.head_size, raw.size() - 4);
    EXPECT_EQ(waiting.body_size, 100u);
    EXPECT_EQ(waiting.size(), raw.size() - 4 + 100);
    EXPECT_TRUE(waiting.request.path.empty());
    EXPECT_TRUE(waiting.request.body.empty());

    ParsedRequest no_head = parse_http_request("POST /x HTTP/1.1\r\n", kLimits);
    EXPECT_EQ(no_head.state, State::NeedMore);
    EXPECT_EQ(no_head.size(), 0u);
}

TEST(NetHttpRequest, PathsAndQueryValues) {
    EXPECT_EQ(path_of("/a/b?c=d#e"), "/a/b");
    EXPECT_EQ(path_of("/a#b?c"), "/a");
    EXPECT_EQ(path_of("/"), "/");

    struct Case {
        std::string query, key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"token=abc", "token", "abc"},
        {"a=1&token=abc&token=other", "token", "abc"},
        {"xtoken=1&token=2", "token", "2"},
        {"token", "token", ""},
        {"token=", "token", ""},
        {"token=a%20b+c%2B%zz%4", "token", "a b c+%zz%4"},
        {"a=1&&b=2", "b", "2"},
        {"Token=abc", "token", std::nullopt},
        {"", "token", std::nullopt},
        {"a=token", "token", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(query_value(c.query, c.key), c.value) << c.query << " " << c.key;
    }
}

}  // namespace
}  // namespace quorvel::net
