#include "net/http_reply.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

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
    EXPECT_EQ(format_reply_head(204, {}), "HTTP/1.1 204 No Content\r\n\r\n");
}

TEST(NetHttpReply, WholeRepliesCarryTheirLength) {
    HttpReply reply{404, {{"Content-Type", "text/plain"}}, "not here"};
    EXPECT_EQ(format_reply(reply),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n\r\n"
              "not here");
    // An answer to HEAD keeps the length of the body it leaves out.
    EXPECT_EQ(format_reply(reply, true),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n\r\n");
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

TEST(NetHttpReply, SendsEveryByteOrFails) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Far more than a socket buffer holds: the writes are short and repeated.
    std::string big(8 * 1024 * 1024, 'x');
    for (size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        ssize_t n;
        while ((n = recv(pair[1], buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    });
    EXPECT_TRUE(send_all(pair[0], big).has_value());
    close(pair[0]);
    reader.join();
    EXPECT_TRUE(got == big) << got.size();

    // A peer that has gone is an error, not a SIGPIPE that ends the process.
    EXPECT_FALSE(send_all(pair[1], "late").has_value());
    close(pair[1]);
}

TEST(NetHttpReply, APeerThatStopsReadingTimesTheWriteOut) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    timeval tv{0, 50 * 1000};
    setsockopt(pair[0], SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    auto sent = send_all(pair[0], std::string(16 * 1024 * 1024, 'x'));
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().message(), "the peer did not take the reply in time");
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
}  // namespace quorvel::net
