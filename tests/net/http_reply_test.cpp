/*
 * Checks the text that format_reply_head and format_reply build from a status, ordered header
 * pairs and a body. Headers come out in the order given, each as "Name: value" with CRLF, and a
 * blank line ends the head. Any header whose name or value is empty or holds CR, LF or NUL is
 * dropped, while the good headers around it stay. format_reply appends Content-Length after the
 * given headers and then the body, which it leaves out when asked to answer HEAD. reason_phrase
 * maps each listed status to its phrase.
 */
#include "net/http_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::net {
namespace {

TEST(NetHttpReply, HeadsKeepTheGivenOrderAndDropBrokenHeaders) {
    EXPECT_EQ(format_reply_head(200, {{"Content-Type", "text/event-stream"},
                                      {"Cache-Control", "no-store"},
                                      {"Connection", "close"}}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
              "Connection: close\r\n\r\n");
    // A value carrying CR or LF would add a header (or end the head) nobody chose.
    EXPECT_EQ(format_reply_head(403, {{"Access-Control-Allow-Origin", "http://a\r\nSet-Cookie: x"},
                                      {"X-Bad\n", "v"},
                                      {"", "v"},
                                      {"X-Nul", std::string("a\0b", 3)},
                                      {"Vary", "Origin"}}),
              "HTTP/1.1 403 Forbidden\r\nVary: Origin\r\n\r\n");
    // With no headers, the status line is followed at once by the empty line that ends the head.
    EXPECT_EQ(format_reply_head(204, {}), "HTTP/1.1 204 No Content\r\n\r\n");
}

TEST(NetHttpReply, WholeRepliesCarryTheirLength) {
    // The body "not here" is 8 bytes long, so the head carries Content-Length: 8, placed after
    // Content-Type.
    HttpReply reply{404, {{"Content-Type", "text/plain"}}, "not here"};
    EXPECT_EQ(format_reply(reply),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n\r\n"
              "not here");
    // An answer to HEAD keeps the length of the body it leaves out.
    EXPECT_EQ(format_reply(reply, true),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n\r\n");
    // A default reply gives status 200, no headers and an empty body, so only Content-Length: 0 is
    // written.
    EXPECT_EQ(format_reply({}), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
}

TEST(NetHttpReply, ReasonPhrases) {
    const std::pair<int, std::string_view> cases[] = {
        {200, "OK"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {413, "Payload Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {503, "Service Unavailable"},
        {299, "Unknown"},
    };
    for (const auto& [status, phrase] : cases) EXPECT_EQ(reason_phrase(status), phrase) << status;
}

}  // namespace
}  // namespace quorvel::net
