#include "shell/test_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "shell/token.h"
#include "support/dispatch.h"
#include "support/temp_dir.h"

namespace quorvel::shell {
namespace {

class NoPlugins final : public PluginHost {
  public:
    bool notification_permission_granted() override { return false; }
    ShellResult<> show_notification(const std::string&, const std::string&) override { return {}; }
    void open_file_dialog(const Json&, std::function<void(Json)> done) override {
        done(Json(nullptr));
    }
    ShellResult<> open_url(std::string_view) override { return {}; }
};

int connect_to(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Reads until the server closes or `until` appears (bounded by the socket timeout).
std::string read_reply(int fd, const std::string& until = "") {
    std::string out;
    char buf[4096];
    while (true) {
        if (!until.empty() && out.find(until) != std::string::npos) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

class TestBridgeTest : public test::DispatchTest {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        std::ofstream(pages_.path() / "index.html") << "<!DOCTYPE html><p>page</p>";
        bridge_ = std::make_unique<Bridge>(*dispatcher_, plugins_, permissions_, "0.3.2");
        server_ = std::make_unique<TestBridgeServer>(*bridge_, token_, pages_.path());
        auto port = server_->start();
        ASSERT_TRUE(port.has_value()) << port.error();
        port_ = *port;
        host_ = "127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override {
        server_->stop();
        DispatchTest::TearDown();
    }

    std::string request(const std::string& raw) {
        int fd = connect_to(port_);
        EXPECT_EQ(send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
        std::string reply = read_reply(fd);
        close(fd);
        return reply;
    }
    std::string post(const std::string& path, const std::string& body, const std::string& extra,
                     const std::string& host = "") {
        return request("POST " + path + " HTTP/1.1\r\nHost: " + (host.empty() ? host_ : host) +
                       "\r\nContent-Type: application/json\r\n" + extra +
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    std::string token_header() { return "X-Quorvel-Token: " + token_ + "\r\n"; }
    static std::string body_of(const std::string& reply) {
        size_t at = reply.find("\r\n\r\n");
        return at == std::string::npos ? "" : reply.substr(at + 4);
    }

    test::TempDir pages_;
    NoPlugins plugins_;
    Permissions permissions_ = Permissions::main_window_grants();
    std::string token_ = random_token();
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<TestBridgeServer> server_;
    uint16_t port_ = 0;
    std::string host_;
};

TEST_F(TestBridgeTest, ListensOn127001Only) {
    // Bound to every address, the server would answer on the rest of the
    // loopback range as well; bound to 127.0.0.1 alone, it does not.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_port = htons(port_);
    inet_pton(AF_INET, "127.0.0.2", &other.sin_addr);
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
    close(fd);
    EXPECT_EQ(server_->base_url(), "http://" + host_);
}

TEST_F(TestBridgeTest, InvokesTheDispatcherWithTheToken) {
    std::string reply = post("/invoke", R"({"cmd": "get_setting", "args": {"key": "theme"}})",
                             token_header() + "Origin: http://" + host_ + "\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_EQ(body_of(reply), R"({"ok":true,"value":null})");
    reply = post("/invoke", R"({"cmd": "get_setting", "args": {}})", token_header());
    EXPECT_EQ(body_of(reply),
              R"({"ok":false,"value":"invalid args `key` for command `get_setting`: command )"
              R"(get_setting missing required key key"})");
    // The bridge's own rules hold here too.
    reply = post("/invoke", R"({"cmd": "plugin:window|set_title", "args": {}})", token_header());
    EXPECT_NE(body_of(reply).find("not allowed"), std::string::npos);
    // No CORS header is ever given.
    EXPECT_EQ(reply.find("Access-Control"), std::string::npos);
}

TEST_F(TestBridgeTest, RefusesWrongHostsOriginsAndTokens) {
    const std::string body = R"({"cmd": "set_setting", "args": {"key": "k", "value": "v"}})";
    struct Case {
        std::string extra;
        std::string host;
        std::string status;
    };
    std::string wrong_token(token_.size(), 'a');
    const Case cases[] = {
        {token_header(), "evil.example:" + std::to_string(port_), "403"},
        {token_header(), "127.0.0.1:1", "403"},
        {token_header() + "Origin: http://evil.example\r\n", "", "403"},
        {token_header() + "Origin: null\r\n", "", "403"},
        {token_header() + "Origin: http://127.0.0.1:" + std::to_string(port_) + ".evil\r\n", "",
         "403"},
        {"", "", "401"},
        {"X-Quorvel-Token: " + wrong_token + "\r\n", "", "401"},
        {"X-Quorvel-Token: " + token_.substr(1) + "\r\n", "", "401"},
        {token_header() + "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n", "", "400"},
    };
    for (const Case& c : cases) {
        std::string reply = post("/invoke", body, c.extra, c.host);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + c.status)) << c.extra << c.host << "\n"
                                                               << reply;
    }
    // Nothing was stored by any of them.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_settings WHERE key = 'k'"), 0);
    EXPECT_TRUE(request("OPTIONS /invoke HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n")
                    .starts_with("HTTP/1.1 405"));
    EXPECT_TRUE(
        request("GET /invoke HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n").starts_with("HTTP/1.1 405"));
}

TEST_F(TestBridgeTest, ServesThePageAndNothingOutsideIt) {
    std::string reply = request("GET /some/page HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    EXPECT_NE(reply.find("Content-Type: text/html"), std::string::npos);
    EXPECT_EQ(body_of(reply), "<!DOCTYPE html><p>page</p>");
    reply = request("GET /../../etc/passwd HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 404")) << reply;
    reply = request("GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 404")) << reply;
}

TEST_F(TestBridgeTest, StreamsSubscribedEvents) {
    int stream = connect_to(port_);
    std::string open = "GET /events?token=" + token_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
    send(stream, open.data(), open.size(), MSG_NOSIGNAL);
    EXPECT_NE(read_reply(stream, ": connected\n\n").find("text/event-stream"), std::string::npos);

    std::string listen =
        post("/invoke", R"({"cmd": "plugin:event|listen", "args": {"event": "quorvel://x"}})",
             token_header());
    Json id = Json::parse(body_of(listen))["value"];
    // An event nobody listens to is not sent; the subscribed one is.
    EXPECT_TRUE(body_of(post("/emit", R"({"event": "quorvel://other", "payload": 1})",
                             token_header())) == "null");
    post("/emit", R"({"event": "quorvel://x", "payload": {"n": 2}})", token_header());
    std::string got = read_reply(stream, "\n\n");
    EXPECT_EQ(got, "data: {\"event\":\"quorvel://x\",\"payload\":{\"n\":2},\"ids\":[" + id.dump() +
                       "]}\n\n");
    close(stream);

    // Without the token there is no stream.
    std::string refused = request("GET /events?token=nope HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 401")) << refused;
}

TEST(HttpRequestParsing, WaitsForTheWholeRequestAndRefusesTheMalformed) {
    auto partial = parse_http_request("POST /invoke HTTP/1.1\r\nContent-Length: 4\r\n\r\nab");
    ASSERT_TRUE(partial.has_value());
    EXPECT_FALSE(partial->has_value());
    auto whole =
        parse_http_request("POST /invoke HTTP/1.1\r\nContent-Length: 4\r\nX-A: b\r\n\r\nabcd");
    ASSERT_TRUE(whole.has_value() && whole->has_value());
    EXPECT_EQ((*whole)->body, "abcd");
    EXPECT_EQ((*whole)->headers.at("x-a"), "b");
    for (const char* bad :
         {"GET\r\n\r\n", "GET / FTP/1.0\r\n\r\n", "GET x HTTP/1.1\r\n\r\n",
          "GET / HTTP/1.1\r\nNoColon\r\n\r\n", "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
          "GET / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n",
          "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"}) {
        EXPECT_FALSE(parse_http_request(bad).has_value()) << bad;
    }
    EXPECT_FALSE(parse_http_request(std::string(20000, 'a')).has_value());
}

TEST(Tokens, AreRandomAndComparedWhole) {
    std::string a = random_token();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, random_token());
    EXPECT_TRUE(constant_time_equals(a, a));
    EXPECT_FALSE(constant_time_equals(a, a.substr(0, 63)));
    EXPECT_FALSE(constant_time_equals(a, ""));
    std::string b = a;
    b[63] = b[63] == '0' ? '1' : '0';
    EXPECT_FALSE(constant_time_equals(a, b));
}

}  // namespace
}  // namespace quorvel::shell
