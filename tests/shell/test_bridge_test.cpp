#include "shell/test_bridge.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "shell/token.h"
#include "support/dispatch.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace quorvel::shell {
namespace {

// A host that grants nothing and shows nothing; these tests do not exercise the plugins.
class NoPlugins final : public PluginHost {
  public:
    bool notification_permission_granted() override { return false; }
    Result<void> show_notification(const std::string&, const std::string&) override { return {}; }
    void open_file_dialog(const Json&, std::function<void(Json)> done) override {
        done(Json(nullptr));
    }
    Result<void> open_url(std::string_view) override { return {}; }
};

using namespace std::chrono_literals;
using test::connect_to;
using test::read_reply;
using test::send_text;
using test::wait_for;

// Counts the entries in /proc/self/task, one per thread, skipping "." and "..". Returns 0 if the
// folder cannot be opened.
size_t thread_count() {
    size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

class TestBridgeTest : public test::DispatchTest {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        // The page folder's index.html is served for any path that names no file inside it.
        std::ofstream(pages_.path() / "index.html") << "<!DOCTYPE html><p>page</p>";
        bridge_ =
            std::make_unique<Bridge>(*dispatcher_, plugins_, permissions_, "Quorvel", "0.3.2");
        restart({});
    }
    // A fresh server with `limits` in place of the running one.
    void restart(const TestBridgeLimits& limits) {
        // The old server stops before its replacement is made, so its threads are done before the
        // new one takes requests.
        if (server_) server_->stop();
        // The server uses the fixture's bridge, token and page folder. Passing {} keeps every
        // default limit.
        server_ = std::make_unique<TestBridgeServer>(*bridge_, token_, pages_.path(), limits);
        // start returns the port it is listening on, or an error.
        auto port = server_->start();
        ASSERT_TRUE(port.has_value()) << port.error().message();
        port_ = *port;
        // The exact Host value the server accepts; tests change it to provoke refusals.
        host_ = "127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override {
        server_->stop();
        DispatchTest::TearDown();
    }

    std::string request(const std::string& raw) { return test::exchange(port_, raw); }
    std::string get(const std::string& target) {
        return request("GET " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    }
    std::string post(const std::string& path, const std::string& body, const std::string& extra,
                     const std::string& host = "") {
        // An empty host means the fixture's own. Each header in extra must end with CRLF.
        return request("POST " + path + " HTTP/1.1\r\nHost: " + (host.empty() ? host_ : host) +
                       "\r\nContent-Type: application/json\r\n" + extra +
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    std::string token_header() { return "X-Quorvel-Token: " + token_ + "\r\n"; }
    static std::string body_of(const std::string& reply) {
        // The body is everything after the first blank line, or empty if the head never ended.
        size_t at = reply.find("\r\n\r\n");
        return at == std::string::npos ? "" : reply.substr(at + 4);
    }

    test::TempDir pages_;
    NoPlugins plugins_;
    Permissions permissions_ = Permissions::main_window_grants();
    // A new token for each test, so no test can pass by reusing another's.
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
    // The same port on another loopback address refuses the connection, so the server is not bound
    // to every address.
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
    close(fd);
    // base_url uses the same address and port.
    EXPECT_EQ(server_->base_url(), "http://" + host_);
}

TEST_F(TestBridgeTest, InvokesTheDispatcherWithTheToken) {
    std::string reply = post("/invoke", R"({"cmd": "get_setting", "args": {"key": "theme"}})",
                             token_header() + "Origin: http://" + host_ + "\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    // No theme has been stored, so the value is null.
    EXPECT_EQ(body_of(reply), R"({"ok":true,"value":null})");
    // A request with no Origin header at all also passes once the token is right.
    reply = post("/invoke", R"({"cmd": "get_setting", "args": {}})", token_header());
    // A dispatcher argument error comes back as an ok:false reply body, not as an HTTP error
    // status.
    EXPECT_EQ(body_of(reply),
              R"({"ok":false,"value":"invalid args `key` for command `get_setting`: command )"
              R"(get_setting missing required key key"})");
    // The bridge's own rules hold here too.
    reply = post("/invoke", R"({"cmd": "plugin:window|set_title", "args": {}})", token_header());
    // A plugin command outside the grants is refused here just as it is in-process.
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
    // The same length as the real token, so only the content differs.
    std::string wrong_token(token_.size(), 'a');
    // Traced: a foreign Host, another port or a bad Origin gives 403. This includes "null" and the
    // real origin with a suffix, so an Origin must match the whole value. A missing, wrong or
    // shortened token gives 401, and a second Host header gives 400.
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
    // OPTIONS also gets 405, since no preflight is offered.
    EXPECT_TRUE(request("OPTIONS /invoke HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n")
                    .starts_with("HTTP/1.1 405"));
    EXPECT_TRUE(
        request("GET /invoke HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n").starts_with("HTTP/1.1 405"));
}

// Host, Origin, method, token: the first that fails is the whole answer, and
// an answer to HEAD leaves the body out only once a route has been chosen.
TEST_F(TestBridgeTest, TheFirstFailingCheckIsTheWholeAnswer) {
    // Builds the exact plain-text error reply. With head_only the body is left out, but
    // Content-Length still gives its size.
    auto plain = [](const std::string& status, const std::string& text, bool head_only) {
        return "HTTP/1.1 " + status +
               "\r\nContent-Type: text/plain\r\nCache-Control: no-store\r\nConnection: "
               "close\r\nContent-Length: " +
               std::to_string(text.size()) + "\r\n\r\n" + (head_only ? "" : text);
    };
    const std::string kNotThis = "not this server's host or origin";
    const std::string kWrongToken = "missing or wrong token";
    const std::string host = "Host: " + host_ + "\r\n";
    const std::string evil_host = "Host: evil.example:" + std::to_string(port_) + "\r\n";
    const std::string evil_origin = "Origin: http://evil.example\r\n";
    struct Case {
        std::string request;
        std::string reply;
    };
    // Traced in order: PUT with a foreign Host gets 403, not 405, because Host is checked first.
    // HEAD with a foreign Host keeps its body, since no route was chosen yet. HEAD on /invoke with
    // a good Host gets 405 without a body. On /events, HEAD is not treated as GET and gets a 405
    // with a body. POST /emit with the right method but no token gets 401.
    const Case cases[] = {
        {"PUT /invoke HTTP/1.1\r\n" + evil_host + "\r\n", plain("403 Forbidden", kNotThis, false)},
        {"PUT /events HTTP/1.1\r\n" + host + evil_origin + "\r\n",
         plain("403 Forbidden", kNotThis, false)},
        {"HEAD /invoke HTTP/1.1\r\n" + evil_host + "\r\n", plain("403 Forbidden", kNotThis, false)},
        {"GET /emit HTTP/1.1\r\n" + host + "\r\n",
         plain("405 Method Not Allowed", "POST only", false)},
        {"HEAD /invoke HTTP/1.1\r\n" + host + "\r\n",
         plain("405 Method Not Allowed", "POST only", true)},
        {"POST /events HTTP/1.1\r\n" + host + "\r\n",
         plain("405 Method Not Allowed", "GET only", false)},
        {"HEAD /events HTTP/1.1\r\n" + host + "\r\n",
         plain("405 Method Not Allowed", "GET only", false)},
        {"DELETE /index.html HTTP/1.1\r\n" + host + "\r\n",
         plain("405 Method Not Allowed", "GET only", false)},
        {"POST /emit HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n",
         plain("401 Unauthorized", kWrongToken, false)},
        {"GET /events?token=x HTTP/1.1\r\n" + host + "\r\n",
         plain("401 Unauthorized", kWrongToken, false)},
    };
    // Whole replies are compared, so any extra header or byte fails.
    for (const Case& c : cases) EXPECT_EQ(request(c.request), c.reply) << c.request;
}

TEST_F(TestBridgeTest, ServesThePageAndNothingOutsideIt) {
    // A path with no file answers 200 with the page.
    std::string reply = request("GET /some/page HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    EXPECT_NE(reply.find("Content-Type: text/html"), std::string::npos);
    EXPECT_EQ(body_of(reply), "<!DOCTYPE html><p>page</p>");
    // A path climbing out of the folder gets 404, not the page.
    reply = request("GET /../../etc/passwd HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 404")) << reply;
    // Percent-encoded dots are still caught after decoding.
    reply = request("GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 404")) << reply;
    // What is no file is passed over, a FIFO without waiting for a writer: the
    // page answers in its place.
    ASSERT_EQ(::mkfifo((pages_.path() / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(pages_.path() / "folder");
    // Neither the FIFO nor the folder is read; each gets the page instead.
    for (const char* target : {"/pipe", "/folder"}) {
        reply = get(target);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << target << "\n" << reply;
        EXPECT_EQ(body_of(reply), "<!DOCTYPE html><p>page</p>") << target;
    }
}

TEST_F(TestBridgeTest, NoRequestReadsAFileOutsideThePageFolder) {
    namespace fs = std::filesystem;
    // What a page must never read: the run's token, in a script kept beside its folder.
    test::TempDir outside;
    const fs::path secret = outside.path() / "client.js";
    // The secret file holds the token, so any leak would show in a reply.
    std::ofstream(secret) << "const token = '" << token_ << "';";
    fs::create_directories(pages_.path() / "sub");
    std::ofstream(pages_.path() / "sub" / "app.js") << "let app;";
    // A folder link and a file link both lead outside the page folder. The last link stays inside
    // it.
    fs::create_directory_symlink(outside.path(), pages_.path() / "out");
    fs::create_symlink(secret, pages_.path() / "leak.js");
    fs::create_symlink("sub/app.js", pages_.path() / "inside.js");
    const std::string absolute = secret.string();  // "/tmp/..."
    std::string up;
    // Twelve "../" segments aimed above the filesystem root.
    for (int i = 0; i < 12; ++i) up += "../";
    struct Case {
        std::string target;
        std::string status;
        std::string body;
    };
    // Traced: absolute paths, encoded leading slashes, climbs and an encoded climb all give 404
    // with an empty body, and so do both outward links. A dot segment, a query string, a double
    // slash, an encoded letter, and a link that stays inside all serve the real file.
    const Case cases[] = {
        {"/" + absolute, "404", ""},
        {"/%2F" + absolute.substr(1), "404", ""},
        {"/%2f%2f" + absolute.substr(1), "404", ""},
        {"/" + up + absolute.substr(1), "404", ""},
        {"/sub/..%2F..%2F" + up + absolute.substr(1), "404", ""},
        {"/out/client.js", "404", ""},
        {"/leak.js", "404", ""},
        {"/sub/app.js", "200", "let app;"},
        {"/sub/./app.js?v=1", "200", "let app;"},
        {"/%73ub//app.js", "200", "let app;"},
        {"/inside.js", "200", "let app;"},
    };
    for (const Case& c : cases) {
        std::string reply = get(c.target);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + c.status)) << c.target << "\n" << reply;
        EXPECT_EQ(body_of(reply), c.body) << c.target;
        // The token must appear in no reply, whatever its status.
        EXPECT_EQ(reply.find(token_), std::string::npos) << c.target;
    }
}

TEST_F(TestBridgeTest, OneHundredEventStreamsLeaveCommandsTheirPlaces) {
    const std::string open =
        "GET /events?token=" + token_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
    std::vector<int> streams;
    for (int i = 0; i < 100; ++i) {
        int fd = connect_to(port_);
        ASSERT_GE(fd, 0);
        streams.push_back(fd);
        send_text(fd, open);
        // read_reply reads up to the ": connected" comment line, which ends the stream's opening.
        ASSERT_TRUE(read_reply(fd, ": connected\n\n").starts_with("HTTP/1.1 200 OK\r\n")) << i;
    }
    // With a hundred streams held open, commands are still answered, so open streams do not use up
    // the places commands need.
    for (int i = 0; i < 20; ++i) {
        std::string reply =
            post("/invoke", R"({"cmd": "get_setting", "args": {"key": "theme"}})", token_header());
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << i << "\n" << reply;
        EXPECT_EQ(body_of(reply), R"({"ok":true,"value":null})") << i;
    }
    // And the streams still carry events.
    post("/invoke", R"({"cmd": "plugin:event|listen", "args": {"event": "quorvel://x"}})",
         token_header());
    // An emitted event reaches both the first and the last stream opened.
    post("/emit", R"({"event": "quorvel://x", "payload": 7})", token_header());
    for (int fd : {streams.front(), streams.back()}) {
        EXPECT_NE(read_reply(fd, "\n\n").find("\"payload\":7"), std::string::npos);
    }
    for (int fd : streams) close(fd);
}

TEST_F(TestBridgeTest, StreamsSubscribedEvents) {
    int stream = connect_to(port_);
    std::string open = "GET /events?token=" + token_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
    send(stream, open.data(), open.size(), MSG_NOSIGNAL);
    EXPECT_NE(read_reply(stream, ": connected\n\n").find("text/event-stream"), std::string::npos);

    std::string listen =
        post("/invoke", R"({"cmd": "plugin:event|listen", "args": {"event": "quorvel://x"}})",
             token_header());
    // The listen reply's value is the listener id that the stream frame carries later.
    Json id = Json::parse(body_of(listen))["value"];
    // An event nobody listens to is not sent; the subscribed one is.
    EXPECT_TRUE(body_of(post("/emit", R"({"event": "quorvel://other", "payload": 1})",
                             token_header())) == "null");
    post("/emit", R"({"event": "quorvel://x", "payload": {"n": 2}})", token_header());
    std::string got = read_reply(stream, "\n\n");
    // One server-sent event frame: "data: " with the event, payload and ids, then a blank line.
    EXPECT_EQ(got, "data: {\"event\":\"quorvel://x\",\"payload\":{\"n\":2},\"ids\":[" + id.dump() +
                       "]}\n\n");
    close(stream);

    // Without the token there is no stream.
    std::string refused = request("GET /events?token=nope HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 401")) << refused;
}

TEST_F(TestBridgeTest, TheTokenGoesInTheHeaderAndOnlyEventsTakeItFromTheQuery) {
    // A token in a URL ends up in logs and history; only EventSource, which
    // cannot send headers, needs it there.
    const std::string invoke = R"({"cmd": "get_setting", "args": {"key": "theme"}})";
    const std::string emit = R"({"event": "quorvel://x", "payload": 1})";
    struct Case {
        std::string raw;
        std::string status;
    };
    auto post_raw = [&](const std::string& target, const std::string& body,
                        const std::string& extra) {
        return "POST " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\n" + extra +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // Traced: the token works in the header for /invoke and /emit, but not in their query. /events
    // takes it only from a query parameter named token, not from a header or another parameter.
    // POST on /events gets 405.
    const Case cases[] = {
        {post_raw("/invoke", invoke, token_header()), "200"},
        {post_raw("/invoke?token=" + token_, invoke, ""), "401"},
        {post_raw("/emit", emit, token_header()), "200"},
        {post_raw("/emit?token=" + token_, emit, ""), "401"},
        {"GET /events HTTP/1.1\r\nHost: " + host_ + "\r\n" + token_header() + "\r\n", "401"},
        {"GET /events?other=" + token_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", "401"},
        {"POST /events?token=" + token_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", "405"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(request(c.raw).starts_with("HTTP/1.1 " + c.status)) << c.raw;
    }
    int stream = connect_to(port_);
    send_text(stream, "GET /events?token=" + token_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    // A correct stream still opens after the refusals.
    EXPECT_TRUE(read_reply(stream, ": connected\n\n").starts_with("HTTP/1.1 200 OK\r\n"));
    close(stream);
}

TEST_F(TestBridgeTest, OversizedRequestsAre413AndTransferCodings501) {
    struct Case {
        std::string raw;
        std::string status;
    };
    // Traced: a huge Content-Length gets 413 before any body is read, and so does an oversized
    // header. A head that never ends gets 413 once it is too long, and chunked transfer coding
    // gets 501.
    const Case cases[] = {
        {"POST /invoke HTTP/1.1\r\nHost: " + host_ + "\r\n" + token_header() +
             "Content-Length: 99999999\r\n\r\n",
         "413"},
        {"GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Padding: " + std::string(20000, 'p') +
             "\r\n\r\n",
         "413"},
        // The head alone is over the limit before its end has even arrived.
        {"GET /" + std::string(20000, 'a'), "413"},
        {"POST /invoke HTTP/1.1\r\nHost: " + host_ + "\r\n" + token_header() +
             "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "501"},
    };
    for (const Case& c : cases) {
        std::string reply = request(c.raw);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + c.status)) << c.raw.substr(0, 80) << "\n"
                                                               << reply;
    }
    // A body at the limit is still read.
    const size_t max_body = TestBridgeLimits{}.request.max_body;
    std::string big = R"({"cmd": "get_setting", "args": {"key": "theme"}, "pad": ")";
    // The pad fills the body to exactly max_body: the prefix, then x's, then two closing
    // characters, so its length is prefix + (max_body − prefix − 2) + 2.
    big += std::string(max_body - big.size() - 2, 'x') + "\"}";
    ASSERT_EQ(big.size(), max_body);
    EXPECT_EQ(body_of(post("/invoke", big, token_header())), R"({"ok":true,"value":null})");
}

TEST_F(TestBridgeTest, BodiesAreReadWithBoundedJson) {
    std::string many_keys = R"({"cmd": "get_setting", "args": {"key": "theme")";
    // i runs from 0 to kMaxObjectKeys inclusive, adding kMaxObjectKeys + 1 keys besides "key",
    // which is over the limit.
    for (size_t i = 0; i <= kMaxObjectKeys; ++i) many_keys += fmt::format(R"(, "k{}": 0)", i);
    many_keys += "}}";
    EXPECT_TRUE(post("/invoke", many_keys, token_header()).starts_with("HTTP/1.1 400"));
    // kMaxJsonNesting + 1 nested arrays inside the outer object is over the nesting limit, so the
    // body gets 400 rather than being parsed.
    std::string deep = R"({"event": "quorvel://x", "payload": )" +
                       std::string(kMaxJsonNesting + 1, '[') +
                       std::string(kMaxJsonNesting + 1, ']') + "}";
    EXPECT_TRUE(post("/emit", deep, token_header()).starts_with("HTTP/1.1 400"));
}

TEST_F(TestBridgeTest, ConnectionsBeyondTheCapGetNoThread) {
    TestBridgeLimits limits;
    limits.request_deadline = std::chrono::minutes(1);  // the held ones stay for the whole test
    restart(limits);
    const size_t cap = limits.max_connections;
    const size_t threads_before = thread_count();
    // Requests whose heads have come hold their places while their bodies are on the way.
    const std::string waiting = "POST /invoke HTTP/1.1\r\nHost: " + host_ + "\r\n" +
                                token_header() + "Content-Length: 10\r\n\r\n";
    std::vector<int> held;
    for (size_t i = 0; i < cap; ++i) {
        held.push_back(connect_to(port_));
        send_text(held.back(), waiting);
    }
    // Wait until every place is taken before testing refusals.
    ASSERT_TRUE(wait_for([&] { return server_->listener().active_connections() == cap; }));
    // Every further one is answered at once and closed: no thread waits on it.
    for (int i = 0; i < 3; ++i) {
        int fd = connect_to(port_);
        // Each extra connection gets 503 without sending anything, then is closed.
        EXPECT_TRUE(read_reply(fd).starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
        close(fd);
    }
    // A worker that waited for room before refusing may have started one to
    // wait on the socket meanwhile; that one stays until its idle keep ends.
    // One refusal at a time leaves at most one such worker, never one a refusal.
    EXPECT_TRUE(wait_for([&] { return thread_count() <= threads_before + cap + 1; }))
        << thread_count() << " threads, " << threads_before << " before";
    // Exactly the three extra connections were counted as refused.
    EXPECT_EQ(server_->listener().refused_connections(), 3u);
    // A connection that ends makes room for the next.
    close(held.back());
    held.pop_back();
    ASSERT_TRUE(wait_for([&] { return server_->listener().active_connections() < cap; }));
    EXPECT_TRUE(get("/").starts_with("HTTP/1.1 200"));
    for (int fd : held) close(fd);
}

TEST_F(TestBridgeTest, IdleConnectionsGiveTheirPlacesToNewClients) {
    TestBridgeLimits limits;
    limits.head_deadline = std::chrono::minutes(1);  // only giving way frees a place here
    restart(limits);
    const size_t cap = limits.max_connections;
    const size_t threads_before = thread_count();
    std::vector<int> idle;
    // Connections that send nothing count as slow.
    for (size_t i = 0; i < cap; ++i) idle.push_back(connect_to(port_));
    ASSERT_TRUE(wait_for([&] { return server_->listener().slow_connections() == cap; }));
    // Each new client takes the place of the idle one accepted first; another
    // idle one then fills the places again.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(get("/").starts_with("HTTP/1.1 200")) << i;
        pollfd p{idle[i], POLLIN, 0};
        char byte;
        // A readable socket with recv returning 0 means the server closed it. Earlier ones are
        // already closed and new ones go to the back, so idle[i] is the oldest still open.
        EXPECT_TRUE(poll(&p, 1, 5000) == 1 && recv(idle[i], &byte, 1, MSG_DONTWAIT) == 0) << i;
        pollfd next{idle[i + 1], POLLIN, 0};
        // Only one idle connection gives way per new client.
        EXPECT_EQ(poll(&next, 1, 0), 0) << "the next one is still open";
        idle.push_back(connect_to(port_));
        // The newly added idle connection fills the freed place again.
        ASSERT_TRUE(wait_for([&] { return server_->listener().slow_connections() == cap; }));
    }
    // Three displacements and no refusals: while an idle place can be taken, a new client is never
    // refused.
    EXPECT_EQ(server_->listener().displaced_connections(), 3u);
    EXPECT_EQ(server_->listener().refused_connections(), 0u);
    // A worker per place, and at most one more per place given up (it stays
    // idle a while after its handler returns).
    EXPECT_LE(thread_count(), threads_before + cap + 3);
    for (int fd : idle) close(fd);
}

TEST_F(TestBridgeTest, ASlowRequestIsCutOffAtOneOverallDeadline) {
    TestBridgeLimits limits;
    // The whole request has 300 ms to arrive.
    limits.request_deadline = 300ms;
    restart(limits);
    // One byte every 20 ms keeps every single read well within any per-read
    // timeout; only a deadline for the whole request ends it.
    int fd = connect_to(port_);
    const std::string slow =
        "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Padding: " + std::string(200, 'p') + "\r\n\r\n";
    size_t sent = 0;
    // drip_request sends one byte at a time and records in sent how many went out before a reply
    // came.
    std::string reply = test::drip_request(fd, slow, sent);
    // Fewer bytes went out than the request holds, so the server cut it off before it ended.
    EXPECT_LT(sent, slow.size());
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << reply;
    close(fd);
    // Other clients are served as before.
    EXPECT_TRUE(get("/").starts_with("HTTP/1.1 200"));
}

TEST_F(TestBridgeTest, BacksOffWhileOutOfDescriptors) {
    // The sanitizer build needs descriptors of its own, so this test runs only in the plain build.
    if (test::kSanitizedBuild) {
        GTEST_SKIP()
            << "the sanitizer runtime needs descriptors of its own; the plain build runs this";
    }
    // A child process runs its own server and exhausts its own descriptors.
    int code = test::run_in_child([&] {
        TestBridgeServer server(*bridge_, token_, pages_.path());
        auto port = server.start();
        if (!port) return 10;
        // The client socket is made before the hog, so it still has a descriptor.
        int client = test::client_socket();
        test::DescriptorHog hog;
        if (!hog.exhausted()) return 11;
        // The kernel completes the connection, but the server's accept fails for lack of
        // descriptors.
        if (!test::connect_socket(client, *port)) return 12;
        if (!wait_for([&] { return server.listener().accept_failures() >= 1; })) return 13;
        // Retrying at once would fail thousands of times a second.
        if (wait_for([&] { return server.listener().accept_failures() > 50; }, 1500ms)) return 14;
        // Once descriptors are free again, the waiting connection is accepted and served.
        hog.release();
        send_text(client, fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", *port));
        if (!read_reply(client).starts_with("HTTP/1.1 200")) return 15;
        close(client);
        server.stop();
        return 0;
    });
    EXPECT_EQ(code, 0) << "10: no server, 11: descriptors left, 12: no connect, "
                          "13: accept never failed, 14: the accept loop spun, 15: no recovery";
}

TEST(Tokens, AreRandomAndComparedWhole) {
    std::string a = random_token();
    // 64 characters.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, random_token());
    EXPECT_TRUE(constant_time_equals(a, a));
    // A prefix that differs only in length must not count as equal.
    EXPECT_FALSE(constant_time_equals(a, a.substr(0, 63)));
    EXPECT_FALSE(constant_time_equals(a, ""));
    std::string b = a;
    // Flipping the last character leaves a difference only at the end, which must still be caught.
    b[63] = b[63] == '0' ? '1' : '0';
    EXPECT_FALSE(constant_time_equals(a, b));
}

}  // namespace
}  // namespace quorvel::shell
