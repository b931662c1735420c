/*
 * Runs a real BlockPageServer on loopback and talks to it over sockets, using the database,
 * blocker, unblock registry, subscribers, timers and hosts file that HostsTest provides. The
 * fixture builds the server from those dependencies and short timeouts; ask and unblock send one
 * raw request per connection and split the reply into status, head and body. StreamClient holds an
 * /api/events connection open and polls it, and Drippers keeps many slow clients connected from
 * one thread. The tests cover routing, who may read or unblock (Host, Origin, Sec-Fetch headers,
 * the key, the socket's owner), the hosts file, refusal logging, connection and stream caps,
 * deadlines and idle threads.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../domain/website_blocker/hosts_fixture.h"
#include "common/clock.h"
#include "common/json.h"
#include "platform/this_process.h"
#include "services/block_page_server/replies.h"
#include "services/block_page_server/server.h"
#include "support/clock.h"
#include "support/log_capture.h"
#include "support/loopback.h"
#include "support/small_file.h"
#include "support/wait.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using services::BlockPageServer;
using services::BlockPageServerOptions;

// One reply split at its first blank line.
struct Reply {
    std::string status;  // the status line
    std::string head;    // every line of the head, CR LF included
    std::string body;
};

// Without "\r\n\r\n" the whole text is the head and the body stays empty; a connection closed with
// no reply gives empty status, head and body.
Reply split_reply(const std::string& raw) {
    Reply r;
    size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) {
        r.head = raw;
    } else {
        // The head keeps its closing CR LF pair (end + 4), so a search for "\r\nName: value\r\n"
        // also finds the last header.
        r.head = raw.substr(0, end + 4);
        r.body = raw.substr(end + 4);
    }
    // Up to the first CR LF; with none, find gives npos and the whole head is the status.
    r.status = r.head.substr(0, r.head.find("\r\n"));
    return r;
}

// Adds Content-Length only for a non-empty body, so a test that wants a wrong or missing length
// passes it among the headers with an empty body.
std::string request(const std::string& method, const std::string& target,
                    const std::vector<std::string>& headers = {}, const std::string& body = {}) {
    std::string out = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    if (!body.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

// The machine's own name, which every API path accepts as Host.
const std::string kLoopbackHost = "Host: 127.0.0.1";
// The link's key, as the native host hands it to the extension.
const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The header carrying the same key link_ is built with, so it is the right key.
const std::string kKeyHeader = "X-Quorvel-Key: " + kKey;
// What the extension sends to read the blocklist and its changes.
const std::vector<std::string> kLinked = {kLoopbackHost, kKeyHeader};

// Server fixture over HostsTest; each test starts its own server and TearDown stops it.
class BlockPageServerTest : public HostsTest {
  protected:
    // Stops the server before HostsTest tears down the dependencies it was given.
    void TearDown() override {
        if (server_) server_->stop();
        HostsTest::TearDown();
    }

    // Replaces any earlier server; tests that start twice stop the first one themselves before
    // calling again.
    void start(BlockPageServerOptions options = fast_options()) {
        server_ = std::make_unique<BlockPageServer>(
            services::BlockPageServerDeps{
                .db = db_,
                .blocker = blocker_,
                .unblocks = unblocks_,
                .subscribers = subscribers_,
                .heartbeat = heartbeat_,
                .version = "0.3.2",
                .document = "<html><head><title>Blocked</title></head><body></body></html>",
                .link = link_,
            },
            options);
        // port_ is read after start, since options ask for port 0 and the kernel chooses.
        auto started = server_->start();
        ASSERT_TRUE(started.has_value()) << started.error().message();
        port_ = server_->port();
    }

    // Port 0 for both ports lets tests run side by side; a 300 ms read timeout makes the
    // stalled-client tests end quickly, while the 5 s deadline stays out of their way.
    static BlockPageServerOptions fast_options() {
        BlockPageServerOptions o;
        o.port = 0;
        o.fallback_port = 0;
        o.io_timeout = 300ms;
        o.request_deadline = 5s;
        return o;
    }

    Reply ask(const std::string& raw) { return split_reply(test::exchange(port_, raw)); }

    // Parsing is asked not to throw, so a body that is not JSON yields a discarded value instead
    // of aborting the test.
    Json ask_json(const std::string& raw) {
        Reply r = ask(raw);
        return Json::parse(r.body, nullptr, false);
    }

    // As the block page this server served posts it, from its own origin.
    Reply unblock(const std::string& body) { return unblock(body, {kLoopbackHost, own_origin()}); }
    Reply unblock(const std::string& body, const std::vector<std::string>& headers) {
        return ask(request("POST", "/api/unblock", headers, body));
    }
    // Only this exact origin, scheme, loopback address and the server's own port, counts as the
    // served page's; another port or localhost without one is refused.
    std::string own_origin() const { return "Origin: http://127.0.0.1:" + std::to_string(port_); }

    // Fed by heartbeat requests and read back by the tests after each one.
    domain::ExtensionHeartbeat heartbeat_;
    // Shared with the server, so the tests see its verified, unverified and needs-access records.
    std::shared_ptr<domain::ExtensionLink> link_ = std::make_shared<domain::ExtensionLink>(kKey);
    std::unique_ptr<BlockPageServer> server_;
    // 0 until start has bound a port.
    uint16_t port_ = 0;
};

// A client of the change stream that collects what arrives.
class StreamClient {
  public:
    // Connects and sends the keyed events request at once; nothing is read until a wait or
    // closed() calls pump.
    explicit StreamClient(uint16_t port) : fd_(connect_to(port)) {
        send_text(fd_, request("GET", "/api/events", kLinked));
    }
    ~StreamClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Reads until `text` has arrived `times` times in all, for at most 5 s.
    bool wait_for_text(const std::string& text, size_t times = 1) {
        // Counts over everything seen since connecting, so text that arrived before this call
        // counts too.
        return wait_for(
            [&] {
                pump(20ms);
                return count(text) >= times;
            },
            5s);
    }
    size_t count(const std::string& text) const {
        size_t n = 0;
        // Searching on from at + 1 counts overlapping occurrences as well.
        for (size_t at = seen_.find(text); at != std::string::npos; at = seen_.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    // True once the server has closed the stream.
    bool closed() {
        pump(20ms);
        return closed_;
    }
    const std::string& seen() const { return seen_; }

  private:
    // Waits up to `wait` for the first data, then drains with no wait until nothing is pending;
    // recv of 0 or less, a close or an error, ends all reading.
    void pump(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        while (!closed_ && ::poll(&p, 1, static_cast<int>(wait.count())) == 1) {
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            seen_.append(buf, static_cast<size_t>(n));
            // After the first read only data already waiting is taken, so one pump never blocks
            // twice.
            wait = 0ms;
        }
    }
    int fd_;
    std::string seen_;
    bool closed_ = false;
};

// Two servers hold two kernel-chosen ports; a third asked for the first of them falls back to
// fallback_port, which is 0, so to a free port, and logs why. Then both ports taken with
// free_port_last off fails with a message naming both and leaves port 0; with it on, a third port
// is used and the log says how the extension learns it. stop resets the port and start binds
// again.
TEST_F(BlockPageServerTest, FallsBackToTheSecondPortAndNamesBothWhenNeitherBinds) {
    // Positional: the later members, the document and the link, keep their defaults.
    services::BlockPageServerDeps deps{db_, blocker_, unblocks_, subscribers_, heartbeat_, "0.3.2"};
    BlockPageServer holder(deps, fast_options());
    ASSERT_TRUE(holder.start().has_value());
    uint16_t taken = holder.port();
    BlockPageServer other_holder(deps, fast_options());
    ASSERT_TRUE(other_holder.start().has_value());
    uint16_t also_taken = other_holder.port();

    LogCapture logs;
    auto options = fast_options();
    options.port = taken;
    BlockPageServer fallback(deps, options);
    ASSERT_TRUE(fallback.start().has_value());
    EXPECT_NE(fallback.port(), taken);
    EXPECT_TRUE(logs.contains(
        "warning [block_page_server] could not bind to 127.0.0.1:" + std::to_string(taken) + ": "));
    // Started once, it stays on its port: a second start binds nothing.
    uint16_t bound = fallback.port();
    ASSERT_TRUE(fallback.start().has_value());
    EXPECT_EQ(fallback.port(), bound);

    options.fallback_port = also_taken;
    options.free_port_last = false;
    BlockPageServer neither(deps, options);
    auto failed = neither.start();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(),
              "could not bind to 127.0.0.1:" + std::to_string(taken) +
                  " or 127.0.0.1:" + std::to_string(also_taken) +
                  " \u2014 both are taken or not allowed (ports below 1024 need root or "
                  "CAP_NET_BIND_SERVICE); the block page is not served");
    // A failed start leaves no port.
    EXPECT_EQ(neither.port(), 0);

    // Allowed a free port, it takes one when both are taken, and says how the
    // extension finds it.
    options.free_port_last = true;
    BlockPageServer free(deps, options);
    ASSERT_TRUE(free.start().has_value());
    EXPECT_NE(free.port(), 0);
    EXPECT_NE(free.port(), taken);
    EXPECT_NE(free.port(), also_taken);
    EXPECT_TRUE(logs.contains("info [block_page_server] ports " + std::to_string(taken) + " and " +
                              std::to_string(also_taken) +
                              " are taken; serving on a free port, which the extension learns "
                              "from its native host"));
    EXPECT_TRUE(logs.contains("info [block_page_server] listening on 127.0.0.1:" +
                              std::to_string(free.port())));

    // After a stop the same server starts again.
    fallback.stop();
    EXPECT_EQ(fallback.port(), 0);
    ASSERT_TRUE(fallback.start().has_value());
    EXPECT_NE(fallback.port(), 0);
}

// Only exact "/api/info" (a query allowed) answers JSON; "/api/info/" and unknown GET paths get
// the block page. Methods are case-sensitive, so "get" and HEAD are 405; POST is only for exact
// "/api/unblock"; OPTIONS answers 204 on any path; a bare "GET" gets the page.
TEST_F(BlockPageServerTest, RoutesEachMethodAndPath) {
    start();
    struct Case {
        std::string request;
        std::string status;
        std::string body_starts;
    };
    // The page prefix includes "<script>", since the site's script is inserted right before
    // </head>.
    const std::string page = "<html><head><title>Blocked</title><script>";
    const std::vector<Case> cases = {
        {request("GET", "/api/info", {kLoopbackHost}), "HTTP/1.1 200 OK", "{\"port\":"},
        {request("GET", "/api/info?x=1", {kLoopbackHost}), "HTTP/1.1 200 OK", "{\"port\":"},
        {request("GET", "/api/info/", {kLoopbackHost}), "HTTP/1.1 200 OK", page},
        {request("GET", "/favicon.ico", {kLoopbackHost}), "HTTP/1.1 200 OK", page},
        {request("GET", "/api/blocklist", kLinked), "HTTP/1.1 200 OK", "{\"domains\":"},
        {request("GET", "/api/extension/heartbeat", kLinked), "HTTP/1.1 200 OK", "{\"ok\":true}"},
        {request("get", "/api/info", {kLoopbackHost}), "HTTP/1.1 405 Method Not Allowed", "405"},
        {request("HEAD", "/", {kLoopbackHost}), "HTTP/1.1 405 Method Not Allowed", "405"},
        {request("POST", "/api/unblock/", {kLoopbackHost}, "{}"), "HTTP/1.1 405 Method Not Allowed",
         "405"},
        {request("POST", "/", {kLoopbackHost}), "HTTP/1.1 405 Method Not Allowed", "405"},
        {request("OPTIONS", "/anything", {kLoopbackHost}), "HTTP/1.1 204 No Content", ""},
        {"GET\r\n\r\n", "HTTP/1.1 200 OK", page},
    };
    for (const auto& c : cases) {
        Reply r = ask(c.request);
        EXPECT_EQ(r.status, c.status) << c.request;
        EXPECT_EQ(r.body.substr(0, c.body_starts.size()), c.body_starts) << c.request;
    }
}

TEST_F(BlockPageServerTest, InfoAndBlocklistAnswerWithThePortAndEchoOnlyAllowedOrigins) {
    store("news.test");
    store("video.test");
    start();
    std::string port = std::to_string(port_);

    Reply info = ask(request("GET", "/api/info", {kLoopbackHost, "Origin: HTTP://LocalHost:9"}));
    EXPECT_EQ(info.head, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(info.body.size()) +
                             "\r\nCache-Control: no-cache, no-store, must-revalidate\r\n"
                             "Access-Control-Allow-Origin: HTTP://LocalHost:9\r\n"
                             "Access-Control-Allow-Methods: GET\r\nConnection: close\r\n"
                             "X-Frame-Options: DENY\r\n"
                             "Content-Security-Policy: frame-ancestors 'none'\r\n\r\n");
    // The discovery body: the bound port, the service name and the version given in the
    // dependencies.
    EXPECT_EQ(info.body,
              "{\"port\":" + port + ",\"service\":\"quorvel-block-page\",\"version\":\"0.3.2\"}");

    Reply list = ask(request("GET", "/api/blocklist",
                             {"Host: localhost:" + port, "Origin: http://evil.test", kKeyHeader}));
    EXPECT_EQ(list.head.find("Access-Control-Allow-Origin"), std::string::npos);
    EXPECT_EQ(list.body,
              "{\"domains\":[\"news.test\",\"video.test\"],\"port\":" + port + ",\"unblocks\":[]}");

    Reply preflight = ask(request("OPTIONS", "/api/unblock", {"Origin: chrome-extension://abc"}));
    EXPECT_NE(preflight.head.find("\r\nAccess-Control-Allow-Origin: chrome-extension://abc\r\n"),
              std::string::npos);
    // The extension's key goes in a header of its own, which a preflight must allow.
    EXPECT_NE(
        preflight.head.find("\r\nAccess-Control-Allow-Headers: Content-Type, X-Quorvel-Key\r\n"),
        std::string::npos);
    Reply refused = ask(request("OPTIONS", "/api/unblock", {"Origin: https://localhost"}));
    EXPECT_EQ(refused.status, "HTTP/1.1 204 No Content");
    EXPECT_EQ(refused.head.find("Access-Control-Allow-Origin"), std::string::npos);
}

TEST_F(BlockPageServerTest, HeartbeatStoresTheTimeInMilliseconds) {
    // {seconds, nanoseconds}: 1800000000 s and 250 000 000 ns, stored as 1800000000 × 1000 + 250 =
    // 1800000000250 ms.
    FakeClock clock({1800000000, 250'000'000});
    start();
    // 0 until the first heartbeat is accepted.
    EXPECT_EQ(heartbeat_.last_ms(), 0u);
    Reply r = ask(request("GET", "/api/extension/heartbeat?v=2", kLinked));
    EXPECT_EQ(r.body, "{\"ok\":true}");
    EXPECT_EQ(heartbeat_.last_ms(), 1800000000250u);
}

TEST_F(BlockPageServerTest, HeartbeatCarriesTheActiveTabsHostOnly) {
    start();
    const std::string kChrome = "Origin: chrome-extension://abcdef";
    struct Case {
        std::string name;
        std::string query;
        std::string origin;
        std::optional<std::string> site;  // none: nothing recorded for a focused chromium tab
    };
    const Case cases[] = {
        {"a focused tab", "?site=News.Example.test&focused=1", kChrome, "news.example.test"},
        {"a www. name as it is", "?site=www.example.test&focused=1", kChrome, "www.example.test"},
        {"no website in the tab", "?focused=1", kChrome, ""},
        {"a path is not a host", "?site=example.test%2Fsecret&focused=1", kChrome, ""},
        {"a user is not a host", "?site=me@example.test&focused=1", kChrome, ""},
        {"an unfocused window", "?site=example.test&focused=0", kChrome, std::nullopt},
        {"a heartbeat that says nothing of tabs", "", kChrome, std::nullopt},
        {"another engine", "?site=example.test&focused=1", "Origin: moz-extension://x",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        domain::ExtensionHeartbeat& heartbeat = heartbeat_;
        // Each row first records an unfocused, empty tab for the same reporter, so when this row's
        // heartbeat records nothing, focused_tab finds no focused tab.
        heartbeat.record_tab({.reporter = "chrome-extension://abcdef",
                              .browser = domain::BrowserFamily::chromium,
                              .site = "",
                              .focused = false,
                              .at = std::chrono::steady_clock::now()});
        auto before = std::chrono::steady_clock::now();
        Reply r = ask(request("GET", "/api/extension/heartbeat" + c.query,
                              {kLoopbackHost, c.origin, "Sec-Fetch-Mode: cors", kKeyHeader}));
        EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
        auto tab = heartbeat.focused_tab(domain::BrowserFamily::chromium, before);
        ASSERT_EQ(tab.has_value(), c.site.has_value());
        if (tab) {
            EXPECT_EQ(tab->site, *c.site);
        }
    }
}

// The key must equal kKey byte for byte, though the header's name may be in any letter case. Host
// is checked first, then page loads by Sec-Fetch-Mode (no-cors, navigate) are refused even with
// the key, then a foreign or "null" Origin, then the key. Only an extension origin with cors and
// no key is noted as an unverified link, and it is still refused.
TEST_F(BlockPageServerTest, OnlyTheExtensionWithTheKeyCanSendTheHeartbeat) {
    FakeClock clock({1800000000, 250'000'000});
    start();
    const std::string kPageLoad = "a page's own load cannot send the heartbeat";
    std::string upper = kKey;
    // Upper-casing changes the key's letters, so this row shows that letter case counts in the
    // key.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string name;
        std::vector<std::string> headers;
        std::string refusal;  // empty: stored
        // An extension whose browser has no native host: noted as an unverified link.
        bool unverified = false;
    };
    const Case cases[] = {
        {"a client that is no browser", {kLoopbackHost, kKeyHeader}, ""},
        {"the extension's fetch",
         {kLoopbackHost, "Origin: chrome-extension://abcdef", "Sec-Fetch-Mode: cors",
          "Sec-Fetch-Site: none", "Sec-Fetch-Dest: empty", kKeyHeader},
         ""},
        {"the key's header name in small letters", {kLoopbackHost, "x-quorvel-key: " + kKey}, ""},
        {"the extension without the key",
         {kLoopbackHost, "Origin: chrome-extension://abcdef", "Sec-Fetch-Mode: cors"},
         "key required",
         true},
        {"a program without the key", {kLoopbackHost}, "key required"},
        {"a wrong key", {kLoopbackHost, "X-Quorvel-Key: " + std::string(64, 'a')}, "wrong key"},
        {"the key in capitals", {kLoopbackHost, "X-Quorvel-Key: " + upper}, "wrong key"},
        {"the key cut short", {kLoopbackHost, "X-Quorvel-Key: " + kKey.substr(1)}, "wrong key"},
        {"an empty key", {kLoopbackHost, "X-Quorvel-Key:"}, "wrong key"},
        // A page cannot send the key, and whatever it sends, its own loads are refused.
        // <img src=http://127.0.0.1/api/extension/heartbeat> on any page: no Origin.
        {"a page's image",
         {kLoopbackHost, "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Site: cross-site",
          "Sec-Fetch-Dest: image", "Referer: https://evil.test/", kKeyHeader},
         kPageLoad},
        {"a link followed from a page",
         {kLoopbackHost, "Sec-Fetch-Mode: navigate", "Sec-Fetch-Site: cross-site", kKeyHeader},
         kPageLoad},
        {"a page's fetch",
         {kLoopbackHost, "Origin: https://evil.test", "Sec-Fetch-Mode: cors", kKeyHeader},
         "origin not allowed"},
        {"a sandboxed page", {kLoopbackHost, "Origin: null", kKeyHeader}, "origin not allowed"},
        // The Host is looked at first, whatever else the request says.
        {"a rebound name's page",
         {"Host: evil.test", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Site: cross-site", kKeyHeader},
         "host not allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Heartbeat and both link stamps go back to 0 before each row, so each expectation sees
        // only that row's request.
        heartbeat_.record(0);
        link_->note_verified(0);
        link_->note_unverified(0);
        Reply r = ask(request("GET", "/api/extension/heartbeat", c.headers));
        // Any stamp equals the FakeClock time in milliseconds.
        EXPECT_EQ(link_->unverified_at(), c.unverified ? 1800000000250u : 0u);
        if (c.refusal.empty()) {
            EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
            EXPECT_EQ(r.body, "{\"ok\":true}");
            EXPECT_EQ(heartbeat_.last_ms(), 1800000000250u);
            EXPECT_EQ(link_->verified_at(), 1800000000250u);
        } else {
            EXPECT_EQ(r.status, "HTTP/1.1 403 Forbidden");
            EXPECT_EQ(r.body, "{\"error\":\"" + c.refusal + "\",\"ok\":false}");
            EXPECT_EQ(heartbeat_.last_ms(), 0u);
            EXPECT_EQ(link_->verified_at(), 0u);
        }
    }
}

// Reads of the list and the stream are served with the right key, noted verified, or to an
// extension's own fetch without one, noted unverified: an extension Origin with Sec-Fetch-Mode
// cors, or no Origin with cors and Sec-Fetch-Site none or same-origin. A cross-site fetch, a plain
// load, no fetch mode, a loopback page's origin and no headers at all are refused, and a wrong key
// is refused even from an extension. Discovery needs no key but notes one that is right.
TEST_F(BlockPageServerTest, ReadsOfTheBlocklistAndItsChangesNeedTheKeyOrAnExtensionsOwnFetch) {
    FakeClock clock({1800000000, 500'000'000});
    store("news.test");
    start();
    enum class Noted { Nothing, Verified, Unverified };
    struct Case {
        std::string name;
        std::string path;
        std::vector<std::string> headers;
        std::string refusal;  // empty: served
        Noted noted;
    };
    const std::string chrome = "Origin: chrome-extension://abcdef";
    const std::string cors = "Sec-Fetch-Mode: cors";
    const std::string wrong = "X-Quorvel-Key: " + std::string(64, '0');
    const Case cases[] = {
        {"the list with the key", "/api/blocklist", kLinked, "", Noted::Verified},
        {"the changes with the key", "/api/events", kLinked, "", Noted::Verified},
        {"Chromium's extension without a native host",
         "/api/blocklist",
         {kLoopbackHost, chrome, cors},
         "",
         Noted::Unverified},
        {"Firefox's extension without a native host",
         "/api/events",
         {kLoopbackHost, "Origin: moz-extension://0a1b", cors},
         "",
         Noted::Unverified},
        // With access to the address the browsers send no Origin on an extension's fetch.
        {"Chromium's extension with access, without a native host",
         "/api/blocklist",
         {kLoopbackHost, cors, "Sec-Fetch-Site: none"},
         "",
         Noted::Unverified},
        {"Firefox's extension with access, without a native host",
         "/api/events",
         {kLoopbackHost, cors, "Sec-Fetch-Site: same-origin"},
         "",
         Noted::Unverified},
        {"no Origin on a fetch a page started",
         "/api/blocklist",
         {kLoopbackHost, cors, "Sec-Fetch-Site: cross-site"},
         "key required",
         Noted::Nothing},
        {"discovery needs no key", "/api/info", {kLoopbackHost}, "", Noted::Nothing},
        {"discovery with the key", "/api/info", kLinked, "", Noted::Verified},
        {"an extension's origin on a page's plain load",
         "/api/blocklist",
         {kLoopbackHost, chrome, "Sec-Fetch-Mode: no-cors"},
         "key required",
         Noted::Nothing},
        {"an extension's origin without a fetch mode",
         "/api/blocklist",
         {kLoopbackHost, chrome},
         "key required",
         Noted::Nothing},
        {"a program without the key",
         "/api/blocklist",
         {kLoopbackHost},
         "key required",
         Noted::Nothing},
        {"a page on another loopback port",
         "/api/events",
         {kLoopbackHost, "Origin: http://localhost:3000", cors},
         "key required",
         Noted::Nothing},
        {"an extension with a wrong key",
         "/api/blocklist",
         {kLoopbackHost, chrome, cors, wrong},
         "wrong key",
         Noted::Nothing},
        {"a wrong key for the changes",
         "/api/events",
         {kLoopbackHost, wrong},
         "wrong key",
         Noted::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link_->note_verified(0);
        link_->note_unverified(0);
        int fd = connect_to(port_);
        send_text(fd, request("GET", c.path, c.headers));
        // A stream stays open: its first event is enough.
        bool stream = c.path == "/api/events" && c.refusal.empty();
        Reply r = split_reply(read_reply(fd, stream ? "data: connected" : ""));
        ::close(fd);
        if (c.refusal.empty()) {
            EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
            if (c.path == "/api/blocklist") {
                EXPECT_NE(r.body.find("news.test"), std::string::npos);
            }
        } else {
            EXPECT_EQ(r.status, "HTTP/1.1 403 Forbidden");
            EXPECT_EQ(r.body, "{\"error\":\"" + c.refusal + "\",\"ok\":false}");
        }
        // Stamps equal 1800000000 × 1000 + 500 ms only for the row's expected kind of link, else
        // they stay 0.
        EXPECT_EQ(link_->verified_at(), c.noted == Noted::Verified ? 1800000000500u : 0u);
        EXPECT_EQ(link_->unverified_at(), c.noted == Noted::Unverified ? 1800000000500u : 0u);
    }
}

// Every API path, keyed or not, is refused as "connection not allowed" when the connection's owner
// is not api_uid, and nothing changes: heartbeat, link stamp and hosts file stay as they were. The
// block page is still served. With api_uid set to this user the same requests succeed, unblock
// included.
TEST_F(BlockPageServerTest, AnotherUsersConnectionsReachOnlyTheBlockPage) {
    store("news.test");
    auto options = fast_options();
    // Connections from this test's user stand for another user's.
    options.api_uid = platform::own_user_id() + 1;
    start(options);
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    // Kept to show that the refused unblock left the hosts file untouched.
    std::string before = read_file(hosts_);
    LogCapture logs;
    const std::vector<std::string> asks = {
        request("GET", "/api/info", {kLoopbackHost}),
        request("GET", "/api/blocklist", kLinked),
        request("GET", "/api/events", kLinked),
        request("GET", "/api/extension/heartbeat", kLinked),
        request("POST", "/api/unblock", {kLoopbackHost, own_origin(), kKeyHeader},
                "{\"site\":\"news.test\"}"),
    };
    for (const std::string& raw : asks) {
        Reply r = ask(raw);
        EXPECT_EQ(r.status, "HTTP/1.1 403 Forbidden") << raw;
        EXPECT_EQ(r.body, "{\"error\":\"connection not allowed\",\"ok\":false}") << raw;
    }
    EXPECT_EQ(heartbeat_.last_ms(), 0u);
    EXPECT_EQ(link_->verified_at(), 0u);
    EXPECT_EQ(read_file(hosts_), before);
    // The log names whose connection it was, as the system's socket diagnostics tell.
    EXPECT_TRUE(logs.contains("warning [block_page_server] refused /api/info from uid " +
                              std::to_string(platform::own_user_id())));
    // The block page itself is for everyone who reaches a blocked name.
    Reply page = ask(request("GET", "/?site=news.test", {kLoopbackHost}));
    EXPECT_EQ(page.status, "HTTP/1.1 200 OK");
    // Stopped before start replaces it, so the second server can bind a port of its own.
    server_->stop();

    // The user's own connections are found and served.
    options.api_uid = platform::own_user_id();
    start(options);
    EXPECT_EQ(ask(request("GET", "/api/info", {kLoopbackHost})).status, "HTTP/1.1 200 OK");
    EXPECT_EQ(ask(request("GET", "/api/blocklist", kLinked)).status, "HTTP/1.1 200 OK");
    EXPECT_EQ(unblock("{\"site\":\"news.test\"}").status, "HTTP/1.1 200 OK");
}

// 100 rounds of 5 requests each: the four from the wrong user share the kind "connection not
// allowed", and the rebound Host is checked first, so it is a second kind. Within the default
// interval each kind writes one line, so exactly two lines appear, in the order first met, with no
// count suffix yet.
TEST_F(BlockPageServerTest, AFloodOfRefusedRequestsWritesOneLinePerReason) {
    store("news.test");
    auto options = fast_options();
    // Connections from this test's user stand for another user's.
    options.api_uid = platform::own_user_id() + 1;
    start(options);
    // Capture starts after start, so only the refusals fall in the exact comparison below.
    LogCapture logs;
    // Another user's program asking every path there is, again and again, and
    // a rebound name's page: a reason of its own, checked first.
    const std::vector<std::string> asks = {
        request("GET", "/api/info", {kLoopbackHost}),
        request("GET", "/api/blocklist", kLinked),
        request("GET", "/api/extension/heartbeat", kLinked),
        request("POST", "/api/unblock", {kLoopbackHost, own_origin()}, "{\"site\":\"news.test\"}"),
        request("GET", "/api/blocklist", {"Host: evil.test", kKeyHeader}),
    };
    for (int i = 0; i < 100; ++i) {
        for (const std::string& raw : asks) {
            ASSERT_EQ(ask(raw).status, "HTTP/1.1 403 Forbidden") << raw;
        }
    }
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                                "warning [block_page_server] refused /api/info from uid " +
                                    std::to_string(platform::own_user_id()),
                                "warning [block_page_server] refused /api/blocklist for host "
                                "\"evil.test\"",
                            }));
}

// max_streams 1 and one open stream make the next events request a 503, so the 503 is covered too;
// every kind of reply, refusals, 204, 404 and 405 included, carries both headers that forbid
// showing it in another page's frame.
TEST_F(BlockPageServerTest, NoReplyMayBeShownInAnotherPagesFrame) {
    store("news.test");
    auto options = fast_options();
    options.max_streams = 1;
    start(options);
    StreamClient stream(port_);
    ASSERT_TRUE(stream.wait_for_text("data: connected"));
    struct Case {
        const char* what;
        std::string request;
        std::string status;
    };
    const Case cases[] = {
        {"the block page", request("GET", "/?site=news.test", {"Host: news.test"}),
         "HTTP/1.1 200 OK"},
        {"the block page under this machine's name", request("GET", "/", {kLoopbackHost}),
         "HTTP/1.1 200 OK"},
        {"discovery", request("GET", "/api/info", {kLoopbackHost}), "HTTP/1.1 200 OK"},
        {"the blocklist", request("GET", "/api/blocklist", kLinked), "HTTP/1.1 200 OK"},
        {"the heartbeat", request("GET", "/api/extension/heartbeat", kLinked), "HTTP/1.1 200 OK"},
        {"a refusal", request("GET", "/api/blocklist", {kLoopbackHost}), "HTTP/1.1 403 Forbidden"},
        {"a stream with no place left", request("GET", "/api/events", kLinked),
         "HTTP/1.1 503 Service Unavailable"},
        {"a preflight", request("OPTIONS", "/api/unblock", {"Origin: chrome-extension://abc"}),
         "HTTP/1.1 204 No Content"},
        {"an unblock",
         request("POST", "/api/unblock", {kLoopbackHost, own_origin()}, "{\"site\":\"news.test\"}"),
         "HTTP/1.1 200 OK"},
        {"an unblock of a site not blocked",
         request("POST", "/api/unblock", {kLoopbackHost, own_origin()}, "{\"site\":\"a.test\"}"),
         "HTTP/1.1 404 Not Found"},
        {"another method", request("PUT", "/", {kLoopbackHost}), "HTTP/1.1 405 Method Not Allowed"},
    };
    const std::string frame_options = "\r\nX-Frame-Options: DENY\r\n";
    const std::string frame_ancestors = "\r\nContent-Security-Policy: frame-ancestors 'none'\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = ask(c.request);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.head.find(frame_options), std::string::npos) << r.head;
        EXPECT_NE(r.head.find(frame_ancestors), std::string::npos) << r.head;
    }
    // The change stream's own head too.
    const std::string head = stream.seen().substr(0, stream.seen().find("\r\n\r\n") + 2);
    EXPECT_NE(head.find(frame_options), std::string::npos) << head;
    EXPECT_NE(head.find(frame_ancestors), std::string::npos) << head;
}

// needs_access keeps a set per engine across heartbeats: access=0 adds the engine, access=1
// removes it, a missing or other value leaves it. Trace: chromium; then firefox too; chromium
// granted leaves firefox; focused=0 and "yes" change nothing; a firefox User-Agent with access=1
// empties it; an empty Origin with no agent names no engine, so access=0 adds nothing.
TEST_F(BlockPageServerTest, HeartbeatsSayWhichBrowsersLackAccessToTheSites) {
    start();
    const std::string chrome = "Origin: chrome-extension://abcdef";
    const std::string firefox = "Origin: moz-extension://0a1b";
    const std::string firefox_agent =
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";
    using F = domain::BrowserFamily;
    struct Step {
        std::string name;
        std::string query;
        std::string who;
        std::vector<F> needs_access;
    };
    const Step steps[] = {
        {"Chromium without access", "?access=0", chrome, {F::chromium}},
        {"Firefox without access", "?access=0&focused=1", firefox, {F::chromium, F::firefox}},
        {"Chromium granted it", "?site=a.test&access=1", chrome, {F::firefox}},
        {"a heartbeat that says nothing of access", "?focused=0", firefox, {F::firefox}},
        {"a value that is neither", "?access=yes", firefox, {F::firefox}},
        {"Firefox named by its User-Agent alone", "?access=1", firefox_agent, {}},
        {"an engine not told", "?access=0", "Origin: ", {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Reply r = ask(request("GET", "/api/extension/heartbeat" + step.query,
                              {kLoopbackHost, step.who, "Sec-Fetch-Mode: cors", kKeyHeader}));
        EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
        EXPECT_EQ(link_->needs_access(), step.needs_access);
    }
}

// An extension Origin carrying the key may unblock; the link is stamped verified at 1800000000 ×
// 1000 ms.
TEST_F(BlockPageServerTest, TheExtensionWithTheKeyCanUnblock) {
    FakeClock clock({1800000000, 0});
    store("news.test");
    start();
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    Reply r = unblock("{\"site\":\"news.test\"}",
                      {kLoopbackHost, "Origin: chrome-extension://abcdef", kKeyHeader});
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK") << r.body;
    EXPECT_FALSE(hosts_blocks("news.test"));
    EXPECT_EQ(link_->verified_at(), 1800000000000u);
}

// A zero refusal interval logs every refusal; no line may contain either the real key or the wrong
// one, including the lines for an accepted unblock and a heartbeat with a site.
TEST_F(BlockPageServerTest, NeitherTheKeyNorAWrongOneIsEverLogged) {
    store("news.test");
    auto options = fast_options();
    options.refusal_log_interval = 0ms;  // every refusal's line, none held back
    start(options);
    LogCapture logs;
    // 64 characters like a real key, but not kKey, so it is refused as "wrong key".
    const std::string wrong = std::string(63, 'e') + "f";
    const std::vector<std::string> asks = {
        request("GET", "/api/extension/heartbeat", {kLoopbackHost, "X-Quorvel-Key: " + wrong}),
        request("GET", "/api/blocklist", {kLoopbackHost, "X-Quorvel-Key: " + wrong}),
        request("GET", "/api/events", {kLoopbackHost, "X-Quorvel-Key: " + wrong}),
        request("GET", "/api/extension/heartbeat",
                {kLoopbackHost, "Origin: https://evil.test", kKeyHeader}),
        request("GET", "/api/blocklist", {"Host: evil.test", kKeyHeader}),
        request("POST", "/api/unblock", {kLoopbackHost, "X-Quorvel-Key: " + wrong},
                "{\"site\":\"news.test\"}"),
        request("POST", "/api/unblock", {kLoopbackHost, kKeyHeader}, "{\"site\":\"news.test\"}"),
        request("GET", "/api/extension/heartbeat?site=news.test&focused=1", kLinked),
    };
    for (const std::string& raw : asks) ask(raw);
    // Six of the eight requests are refusals, each worth a line at this interval.
    ASSERT_GE(logs.lines().size(), 6u);  // the refusals were logged
    for (const std::string& line : logs.lines()) {
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
        EXPECT_EQ(line.find(wrong), std::string::npos) << line;
    }
}

// The site is checked before the duration: a body that is not an object, or whose site is not a
// non-blank string, gets the site error even with a bad duration too. Then 0 or 121 gets the
// duration error, while 7.5, -3 and "30" fall back to 5 minutes. Each row uses its own stored site
// so every success unblocks something.
TEST_F(BlockPageServerTest, UnblockInputsAreCheckedSiteFirst) {
    for (const char* site : {"a.test", "b.test", "c.test", "d.test", "e.test", "f.test"}) {
        store(site);
    }
    start();
    struct Case {
        std::string body;
        std::string status;
        std::string reply;
    };
    const std::string site_error = "{\"error\":\"missing or empty `site` field\",\"ok\":false}";
    const std::string duration_error =
        "{\"error\":\"duration must be 1..=120 minutes\",\"ok\":false}";
    const std::vector<Case> cases = {
        {"not json", "HTTP/1.1 400 Bad Request", site_error},
        {"[\"a.test\"]", "HTTP/1.1 400 Bad Request", site_error},
        {"{\"site\":7}", "HTTP/1.1 400 Bad Request", site_error},
        {"{\"site\":\"   \",\"duration\":0}", "HTTP/1.1 400 Bad Request", site_error},
        {"{\"site\":\"a.test\",\"duration\":0}", "HTTP/1.1 400 Bad Request", duration_error},
        {"{\"site\":\"a.test\",\"duration\":121}", "HTTP/1.1 400 Bad Request", duration_error},
        {"{\"duration\":1,\"site\":\" A.test \"}", "HTTP/1.1 200 OK", "\"duration\":1,"},
        {"{\"site\":\"b.test\",\"duration\":120}", "HTTP/1.1 200 OK", "\"duration\":120,"},
        {"{\"site\":\"c.test\"}", "HTTP/1.1 200 OK", "\"duration\":5,"},
        {"{\"site\":\"d.test\",\"duration\":7.5}", "HTTP/1.1 200 OK", "\"duration\":5,"},
        {"{\"site\":\"e.test\",\"duration\":-3}", "HTTP/1.1 200 OK", "\"duration\":5,"},
        {"{\"site\":\"f.test\",\"duration\":\"30\"}", "HTTP/1.1 200 OK", "\"duration\":5,"},
    };
    for (const auto& c : cases) {
        Reply r = unblock(c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_NE(r.body.find(c.reply), std::string::npos) << c.body << " -> " << r.body;
        // Replies to the served page's own origin carry no CORS headers.
        EXPECT_EQ(r.head.find("Access-Control"), std::string::npos);
    }
    // The site is taken trimmed, its letter case kept.
    Json a = ask_json(request("POST", "/api/unblock", {kLoopbackHost, own_origin()},
                              "{\"site\":\" A.test \",\"duration\":1}"));
    // Trimmed to "A.test" with its capital, though stored as "a.test", and still accepted.
    EXPECT_EQ(a["site"], "A.test");
}

// Unblocking news.test for 5 minutes at 1800000000 gives until 1800000000 + 5 × 60 = 1800000300.
// The hosts file leaves out only that site, while /api/blocklist still lists it under domains and
// adds it under unblocks; once the clock passes until, it leaves both the answer and the registry.
TEST_F(BlockPageServerTest, AnUnblockIsListedUntilItEndsAndTheHostsFileLeavesTheSiteOut) {
    FakeClock clock({1800000000, 0});
    store("news.test");
    store("video.test");
    start();
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    ASSERT_TRUE(hosts_blocks("news.test"));

    Reply r = unblock("{\"site\":\"news.test\",\"duration\":5}");
    ASSERT_EQ(r.status, "HTTP/1.1 200 OK") << r.body;
    EXPECT_EQ(r.body, "{\"duration\":5,\"ok\":true,\"site\":\"news.test\",\"until\":1800000300}");
    EXPECT_FALSE(hosts_blocks("news.test"));
    EXPECT_TRUE(hosts_blocks("video.test"));

    std::string port = std::to_string(port_);
    EXPECT_EQ(ask(request("GET", "/api/blocklist", kLinked)).body,
              "{\"domains\":[\"news.test\",\"video.test\"],\"port\":" + port +
                  ",\"unblocks\":[{\"domain\":\"news.test\",\"until\":1800000300}]}");
    clock.advance_seconds(300);
    EXPECT_EQ(ask(request("GET", "/api/blocklist", kLinked)).body,
              "{\"domains\":[\"news.test\",\"video.test\"],\"port\":" + port + ",\"unblocks\":[]}");
    EXPECT_TRUE(unblocks_.in_force(0).empty());  // gone from the registry, not only hidden
}

// Each row is refused and the hosts file stays as it was. Host is checked before Origin: a name
// that is not this machine's is refused whatever Origin or key comes with it. On loopback only the
// server's own port with no path counts, no Origin or an extension without the key is refused, and
// a wrong key is refused even from the page's own origin.
TEST_F(BlockPageServerTest, UnblocksFromOtherSitesNeverTouchTheHostsFile) {
    store("news.test");
    start();
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    const std::string body = "{\"site\":\"news.test\"}";
    struct Case {
        std::vector<std::string> headers;
        std::string error;
    };
    // port_ + 1 is only some other loopback port, not this server's.
    const std::string other_port = "Origin: http://127.0.0.1:" + std::to_string(port_ + 1);
    const std::vector<Case> cases = {
        // another website's page, from its own name or through a rebound one
        {{kLoopbackHost, "Origin: http://evil.test"}, "origin not allowed"},
        // a page served on another loopback port is someone else's
        {{kLoopbackHost, other_port}, "origin not allowed"},
        {{kLoopbackHost, "Origin: http://localhost"}, "origin not allowed"},
        {{kLoopbackHost, "Origin: http://localhost:" + std::to_string(port_) + "/"},
         "origin not allowed"},
        // no Origin at all (no browser's page posts so), an extension without
        // the key, and a wrong key whatever the origin
        {{kLoopbackHost}, "origin not allowed"},
        {{kLoopbackHost, "Origin: chrome-extension://abcdef"}, "origin not allowed"},
        {{kLoopbackHost, own_origin(), "X-Quorvel-Key: " + std::string(64, 'f')}, "wrong key"},
        // the key does not make another name this machine's
        {{"Host: evil.test", kKeyHeader}, "host not allowed"},
        {{"Host: evil.test", "Origin: http://evil.test"}, "host not allowed"},
        {{"Host: evil.test"}, "host not allowed"},
        // a blocked name, but posted from elsewhere
        {{"Host: news.test", "Origin: http://evil.test"}, "host not allowed"},
        {{"Host: news.test"}, "host not allowed"},
        // the blocked name's origin against this machine's name
        {{kLoopbackHost, "Origin: http://news.test"}, "origin not allowed"},
        {{}, "host not allowed"},
    };
    std::string before = read_file(hosts_);
    for (const auto& c : cases) {
        Reply r = unblock(body, c.headers);
        EXPECT_EQ(r.status, "HTTP/1.1 403 Forbidden") << c.error;
        EXPECT_EQ(r.body, "{\"error\":\"" + c.error + "\",\"ok\":false}");
    }
    // Compared only after all rows, so any single write would show.
    EXPECT_EQ(read_file(hosts_), before);

    // The extension interface reads nothing for a name that is not this machine's.
    Reply list = ask(request("GET", "/api/blocklist", {"Host: evil.test", kKeyHeader}));
    EXPECT_EQ(list.status, "HTTP/1.1 403 Forbidden");
    // Refused before anything is read, so the stored name never appears.
    EXPECT_EQ(list.body.find("news.test"), std::string::npos);
}

TEST_F(BlockPageServerTest, TheBlockPageServedUnderTheBlockedNameCanUnblockIt) {
    store("news.test");
    start();
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    Reply page = ask(request("GET", "/", {"Host: WWW.News.test:" + std::to_string(port_)}));
    EXPECT_NE(page.body.find("window.__QUORVEL_SITE__ = \"news.test\";"), std::string::npos);

    Reply r = unblock("{\"site\":\"news.test\",\"duration\":15}",
                      {"Host: news.test", "Origin: http://news.test"});
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK") << r.body;
    EXPECT_FALSE(hosts_blocks("news.test"));
}

TEST_F(BlockPageServerTest, OnlyAStoredBlockCanBeLiftedAndItsWwwFormCounts) {
    store("news.test");
    store("www.video.test");
    start();
    ASSERT_TRUE(blocker_->apply_website_blocklist(stored()).has_value());
    const std::string before = read_file(hosts_);
    struct Case {
        std::string body;
        std::string status;
        std::string reply;
    };
    const std::vector<Case> refused = {
        {"{\"site\":\"other.test\"}", "HTTP/1.1 404 Not Found",
         "{\"error\":\"other.test is not on the blocklist\",\"ok\":false}"},
        {"{\"site\":\"sub.news.test\"}", "HTTP/1.1 404 Not Found",
         "{\"error\":\"sub.news.test is not on the blocklist\",\"ok\":false}"},
        {"{\"site\":\"" + std::string(254, 'a') + "\"}", "HTTP/1.1 400 Bad Request",
         "{\"error\":\"`site` is longer than 253 bytes\",\"ok\":false}"},
    };
    for (const auto& c : refused) {
        Reply r = unblock(c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, c.reply);
    }
    EXPECT_EQ(read_file(hosts_), before);
    EXPECT_TRUE(unblocks_.in_force(0).empty());
    EXPECT_EQ(timers_.scheduled(), 0u);

    // The page served for www.video.test names the site without its "www.";
    // the stored block it stands for is the one lifted.
    Reply page = ask(request("GET", "/", {"Host: www.video.test"}));
    EXPECT_NE(page.body.find("window.__QUORVEL_SITE__ = \"video.test\";"), std::string::npos);
    Reply r = unblock("{\"site\":\"video.test\",\"duration\":5}",
                      {"Host: www.video.test", "Origin: http://www.video.test"});
    ASSERT_EQ(r.status, "HTTP/1.1 200 OK") << r.body;
    EXPECT_NE(r.body.find("\"site\":\"video.test\""), std::string::npos);
    EXPECT_FALSE(hosts_blocks("www.video.test"));
    EXPECT_TRUE(hosts_blocks("news.test"));
    auto listed = unblocks_.in_force(0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].first, "www.video.test");
}

// With a cap of 3, three unblocks of news.test succeed; twenty of video.test are 429, logged once
// with the count, and video.test stays blocked. The three unblocks of one site share one timer and
// one registry entry.
TEST_F(BlockPageServerTest, UnblocksAreCappedPerMinuteWithOneTimerPerSite) {
    store("news.test");
    store("video.test");
    auto options = fast_options();
    options.max_unblocks_per_minute = 3;
    start(options);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(unblock("{\"site\":\"news.test\"}").status, "HTTP/1.1 200 OK") << i;
    }
    LogCapture logs;
    // Asked again and again, refused each time, and said once in the log.
    for (int i = 0; i < 20; ++i) {
        Reply refused = unblock("{\"site\":\"video.test\"}");
        EXPECT_EQ(refused.status, "HTTP/1.1 429 Too Many Requests");
        EXPECT_EQ(refused.body,
                  "{\"error\":\"too many unblocks; try again in a minute\",\"ok\":false}");
    }
    EXPECT_TRUE(hosts_blocks("video.test"));
    EXPECT_EQ(logs.lines(),
              std::vector<std::string>{"warning [block_page_server] refused an unblock of "
                                       "video.test: 3 unblocks in the last minute"});
    // Three unblocks of one site: one timer, whose end the later ones moved.
    EXPECT_EQ(timers_.scheduled(), 1u);
    EXPECT_EQ(unblocks_.in_force(0).size(), 1u);
}

TEST_F(BlockPageServerTest, UnblockFailuresAnswer500WithTheErrorText) {
    store("news.test");
    start();
    // Makes the hosts step fail with access denied, so the unblock itself fails.
    script_->refuse_read = kAccessDenied;
    LogCapture logs;
    Reply r = unblock("{\"site\":\"news.test\"}");
    // The failure's own text reaches the client as error in a 500, and the log records it.
    EXPECT_EQ(r.status, "HTTP/1.1 500 Internal Server Error");
    Json body = Json::parse(r.body, nullptr, false);
    EXPECT_EQ(body["ok"], false);
    EXPECT_NE(body["error"].get<std::string>().find("administrator"), std::string::npos) << r.body;
    EXPECT_TRUE(logs.contains("error [block_page_server] unblock failed: "));
}

// The page is served as UTF-8 HTML; a site= value goes in as sent, capitals kept and the Host
// ignored.
TEST_F(BlockPageServerTest, TheBlockPageNamesTheSiteFromTheQueryOrTheHost) {
    start();
    Reply r = ask(request("GET", "/?site=Example.COM&x=1", {"Host: other.test"}));
    EXPECT_EQ(r.head.substr(0, r.head.find("Content-Length")),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n");
    EXPECT_EQ(r.body,
              "<html><head><title>Blocked</title><script>window.__QUORVEL_SITE__ = "
              "\"Example.COM\";</script></head><body></body></html>");
    Reply closing = ask(request("GET", "/?site=a</script><b>", {kLoopbackHost}));
    // '<' in the site is escaped, so "</script>" stays inside the string.
    EXPECT_NE(closing.body.find("\"a\\u003c/script>\\u003cb>\""), std::string::npos);
}

TEST_F(BlockPageServerTest, FindsAHeadSplitAcrossReads) {
    start();
    int fd = connect_to(port_);
    ASSERT_GE(fd, 0);
    // The head's closing "\r\n\r\n" is split over two writes 50 ms apart; the server must find its
    // end across reads.
    send_text(fd, "GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\n\r");
    std::this_thread::sleep_for(50ms);
    send_text(fd, "\n");
    Reply r = split_reply(read_reply(fd));
    ::close(fd);
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
}

// "+20" is read as 20, and the server waits for the rest of the body. An announced 50 bytes with 2
// sent, or a head that never ends, gets no reply once a read waits longer than io_timeout, 300 ms
// here.
TEST_F(BlockPageServerTest, WaitsForTheAnnouncedBodyThenClosesWithoutAReply) {
    store("news.test");
    start();
    // The announced length (written with a plus sign) is waited for...
    int fd = connect_to(port_);
    send_text(fd, "POST /api/unblock HTTP/1.1\r\nHost: 127.0.0.1\r\n" + own_origin() +
                      "\r\ncontent-length: +20\r\n\r\n{\"site\":");
    std::this_thread::sleep_for(50ms);
    send_text(fd, "\"news.test\"}");
    EXPECT_EQ(split_reply(read_reply(fd)).status, "HTTP/1.1 200 OK");
    ::close(fd);

    // ...and a body that never comes gets no reply once the reads time out.
    fd = connect_to(port_);
    send_text(fd, request("POST", "/api/unblock", {kLoopbackHost, "Content-Length: 50"}) + "{}");
    EXPECT_EQ(read_reply(fd), "");
    ::close(fd);

    // So does a head that never ends.
    fd = connect_to(port_);
    send_text(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_EQ(read_reply(fd), "");
    ::close(fd);
}

// A 100000-byte body is cut at the request cap, so the JSON never closes and the reply is the site
// error.
TEST_F(BlockPageServerTest, ARequestPastTheCapIsHandledAsReadSoFar) {
    start();
    int fd = connect_to(port_);
    std::string big =
        request("POST", "/api/unblock", {kLoopbackHost, own_origin(), "Content-Length: 100000"}) +
        std::string(100000, 'x');
    // The server stops reading after at most 73,728 bytes and answers; the
    // rest may never be taken, so the send is not waited for.
    std::thread sender([fd, &big] { send_text(fd, big); });
    Reply r = split_reply(read_reply(fd));
    ::shutdown(fd, SHUT_RDWR);
    sender.join();
    ::close(fd);
    EXPECT_EQ(r.status, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(r.body, "{\"error\":\"missing or empty `site` field\",\"ok\":false}");
}

// io_timeout of 2 s keeps every read alive; each pass sets one deadline to 400 ms and the other to
// an hour, so each deadline alone must end the connection before the request is whole.
TEST_F(BlockPageServerTest, ASlowClientCannotHoldAConnectionPastTheDeadline) {
    // The whole request's deadline, and its head's own.
    struct Case {
        std::chrono::milliseconds request_deadline;
        std::chrono::milliseconds head_deadline;
    };
    for (const Case& c : {Case{400ms, 1h}, Case{1h, 400ms}}) {
        auto options = fast_options();
        options.io_timeout = 2s;
        options.request_deadline = c.request_deadline;
        options.head_deadline = c.head_deadline;
        start(options);
        int fd = connect_to(port_);
        size_t sent = 0;
        std::string text =
            request("GET", "/api/info", {kLoopbackHost, "X-Padding: " + std::string(200, 'p')});
        std::string reply = drip_request(fd, text, sent);
        ::close(fd);
        // A byte every 20 ms never lets a read time out; the deadline still ends it.
        EXPECT_EQ(reply, "");
        // Fewer bytes were sent than the request holds, so the connection ended early rather than
        // being answered late.
        EXPECT_LT(sent, text.size());
        server_->stop();
    }
}

// max_connections + 16 connections each send an unfinished head and then stall. With reads and the
// whole request allowed a minute, the API must still answer within 10 s: once with the default
// head deadline, once with an hour-long one, where only giving way can free a place.
TEST_F(BlockPageServerTest, SlowClientsOverTheCapCannotKeepOthersOut) {
    // With the head's own deadline, and with giving way alone.
    for (auto head_deadline : {BlockPageServerOptions{}.head_deadline,
                               std::chrono::milliseconds(std::chrono::hours(1))}) {
        auto options = fast_options();
        // Long enough that only the rules for slow heads free a place in time.
        options.io_timeout = 1min;
        options.request_deadline = 1min;
        options.head_deadline = head_deadline;
        start(options);
        std::vector<int> slow;
        // max_connections is the default here, since fast_options leaves it alone.
        for (size_t i = 0; i < options.max_connections + 16; ++i) {
            int fd = connect_to(port_);
            send_text(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
            slow.push_back(fd);
        }
        EXPECT_TRUE(wait_for(
            [&] {
                return ask(request("GET", "/api/info", {kLoopbackHost})).status ==
                       "HTTP/1.1 200 OK";
            },
            10s));
        for (int fd : slow) ::close(fd);
        server_->stop();
    }
}

// Clients that each send `opening` and then one byte more every `drip`, and
// come back as soon as the server closes them (or answers, 503 say).
class Drippers {
  public:
    // All members are set before the thread starts, since it is started in the constructor's body;
    // it runs until the destructor sets stop_.
    Drippers(uint16_t port, size_t count, std::string opening, std::chrono::milliseconds drip)
        : port_(port), opening_(std::move(opening)), drip_(drip), clients_(count) {
        thread_ = std::thread([this] { run(); });
    }
    // Joins first, so run is no longer touching clients_ when their sockets are closed.
    ~Drippers() {
        stop_ = true;
        thread_.join();
        for (const Client& c : clients_) {
            if (c.fd >= 0) ::close(c.fd);
        }
    }
    size_t connects() const { return connects_.load(); }

  private:
    struct Client {
        int fd = -1;
        std::chrono::steady_clock::time_point next;
    };
    // Each pass reconnects empty slots and sends opening, sends one more byte to any client whose
    // drip time has come, then polls all open sockets; anything readable, a reply or a close,
    // drops that client so the next pass reconnects it.
    void run() {
        while (!stop_) {
            auto now = std::chrono::steady_clock::now();
            std::vector<pollfd> open;
            for (Client& c : clients_) {
                if (c.fd < 0) {
                    c.fd = connect_to(port_);
                    // A failed connect leaves the slot empty to be tried again on the next pass.
                    if (c.fd < 0) continue;
                    ++connects_;
                    // A failed send drops the client; setting next for it afterwards changes
                    // nothing.
                    if (!send_text(c.fd, opening_)) drop(c);
                    c.next = now + drip_;
                } else if (now >= c.next) {
                    if (!send_text(c.fd, "x")) drop(c);
                    c.next = now + drip_;
                }
                if (c.fd >= 0) open.push_back({c.fd, POLLIN, 0});
            }
            // A look every 20 ms at most, so the stop is seen.
            if (::poll(open.data(), open.size(), 20) <= 0) continue;
            for (const pollfd& p : open) {
                if (p.revents == 0) continue;
                // Sockets are matched back to their clients by descriptor.
                for (Client& c : clients_) {
                    if (c.fd == p.fd) drop(c);
                }
            }
        }
    }
    static void drop(Client& c) {
        ::close(c.fd);
        c.fd = -1;
    }

    uint16_t port_;
    std::string opening_;
    std::chrono::milliseconds drip_;
    std::vector<Client> clients_;
    std::atomic<bool> stop_{false};
    // Counts every connection made, reconnects included.
    std::atomic<size_t> connects_{0};
    std::thread thread_;
};

// With the server's own defaults, max_connections + 6 drippers send a byte every 1.5 s; for 5 s
// the test asks /api/info every 20 ms and counts any answer but 200, which must be none.
TEST_F(BlockPageServerTest, ClientsDrippingTheirRequestsNeverGetTheApiAnswered503) {
    // With the server's own deadlines: more clients than places, each sending
    // a byte every 1.5 s, within the reads' timeout.
    struct Case {
        const char* name;
        std::string opening;
    };
    const Case cases[] = {
        {"a whole head announcing a large body",
         request("POST", "/api/unblock", {kLoopbackHost, "Content-Length: 60000"})},
        {"a head that never ends", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockPageServerOptions options;
        options.port = 0;
        options.fallback_port = 0;
        start(options);
        Drippers drippers(port_, options.max_connections + 6, c.opening, 1500ms);
        // connects() counts reconnects too, so this waits for that many connections made, not for
        // all of them open at once.
        ASSERT_TRUE(wait_for([&] { return drippers.connects() >= options.max_connections + 6; }));
        // Over two of the body's and the head's deadlines, so the clients
        // cut off come back all at once meanwhile.
        size_t busy = 0, asked = 0;
        for (auto until = std::chrono::steady_clock::now() + 5s;
             std::chrono::steady_clock::now() < until; ++asked) {
            Reply r = ask(request("GET", "/api/info", {kLoopbackHost}));
            if (r.status != "HTTP/1.1 200 OK") ++busy;
            std::this_thread::sleep_for(20ms);
        }
        // Prints the counts so a run shows how close it came, even when it passes.
        std::printf("%s: %zu of %zu good requests not answered 200 (%zu connects)\n", c.name, busy,
                    asked, drippers.connects());
        EXPECT_EQ(busy, 0u) << "of " << asked;
        server_->stop();
    }
}

// Sixteen, the default max_streams, cross-site no-cors loads of the stream are refused as "key
// required" before taking a stream place, so none is open; the extension's keyed stream and its
// keyless cors stream both still get places, two in all.
TEST_F(BlockPageServerTest, PagesLoadingTheChangeStreamTakeNoStreamPlace) {
    start();
    // A page on another site loading the stream as an image or a script would,
    // all sixteen at once, their connections left open.
    std::vector<int> loads;
    for (size_t i = 0; i < BlockPageServerOptions{}.max_streams; ++i) {
        loads.push_back(connect_to(port_));
        send_text(loads.back(), request("GET", "/api/events",
                                        {kLoopbackHost, "Origin: https://evil.example",
                                         "Referer: https://evil.example/page",
                                         "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Site: cross-site"}));
    }
    for (int fd : loads) {
        Reply r = split_reply(read_reply(fd));
        EXPECT_EQ(r.status, "HTTP/1.1 403 Forbidden");
        EXPECT_EQ(r.body, "{\"error\":\"key required\",\"ok\":false}");
    }
    EXPECT_EQ(server_->open_streams(), 0u);
    // The extension's streams, with the key and without, still get places.
    StreamClient keyed(port_);
    EXPECT_TRUE(keyed.wait_for_text("data: connected"));
    int keyless = connect_to(port_);
    send_text(keyless, request("GET", "/api/events",
                               {kLoopbackHost, "Origin: chrome-extension://abcdef",
                                "Sec-Fetch-Mode: cors"}));
    EXPECT_NE(read_reply(keyless, "data: connected").find("data: connected"), std::string::npos);
    EXPECT_EQ(server_->open_streams(), 2u);
    ::close(keyless);
    for (int fd : loads) ::close(fd);
}

TEST_F(BlockPageServerTest, ManyConnectionsAndStreamsAreRefusedPolitelyWhileOthersGoOn) {
    auto options = fast_options();
    // The settings make four POSTs waiting for bodies hold every connection place while never
    // being cut off as slow, timed out or past a deadline, so only the 300 ms head deadline ends
    // the request queued behind them.
    options.io_timeout = 2s;  // the connections below hold their places meanwhile
    // and never count as slow, as if their requests had all come.
    options.slow_after = 1h;
    // Nor do their bodies time out; the client waiting below waits past its head's time.
    options.body_deadline = 1h;
    options.request_deadline = 1h;
    options.head_deadline = 300ms;
    options.max_connections = 4;
    options.max_streams = 2;
    start(options);
    StreamClient a(port_), b(port_);
    ASSERT_TRUE(a.wait_for_text("data: connected"));
    ASSERT_TRUE(b.wait_for_text("data: connected"));
    // Two streams fill max_streams, so a third is 503.
    Reply third = ask(request("GET", "/api/events", kLinked));
    EXPECT_EQ(third.status, "HTTP/1.1 503 Service Unavailable");

    // Streams have places of their own; requests whose bodies are still on
    // the way fill the others, and the next waits for a place. Given one only
    // after its head's time has passed, it is told to come back.
    std::vector<int> waiting;
    for (size_t i = 0; i < options.max_connections; ++i) {
        waiting.push_back(connect_to(port_));
        send_text(waiting.back(),
                  request("POST", "/api/unblock", {kLoopbackHost, "Content-Length: 50"}));
    }
    int next = connect_to(port_);
    send_text(next, request("GET", "/api/info", {kLoopbackHost}));
    std::this_thread::sleep_for(options.head_deadline * 2);
    // Nothing refused yet, though the queued request's head deadline has long passed.
    EXPECT_EQ(server_->refused_connections(), 0u);
    for (int fd : waiting) ::close(fd);
    // Closing the four frees places; the queued request, given one after its head's time, gets 503
    // and is counted once as refused.
    EXPECT_EQ(split_reply(read_reply(next)).status, "HTTP/1.1 503 Service Unavailable");
    ::close(next);
    EXPECT_EQ(server_->refused_connections(), 1u);
    // Their places come free; the streams kept working all along.
    EXPECT_TRUE(wait_for([&] {
        return ask(request("GET", "/api/info", {kLoopbackHost})).status == "HTTP/1.1 200 OK";
    }));
    // Both streams still take a notice after all this.
    subscribers_.notify_blocklist_changed();
    EXPECT_TRUE(a.wait_for_text("data: {}"));
    EXPECT_TRUE(b.wait_for_text("data: {}"));
}

// With keep_alive_after 150 ms, the stream's head is exactly event_stream_head; one unblock sends
// exactly three change events, and the silence after brings a keep-alive comment.
TEST_F(BlockPageServerTest, StreamHearsThreeChangesPerUnblockAndKeepAlivesInSilence) {
    auto options = fast_options();
    options.keep_alive_after = 150ms;
    store("news.test");
    start(options);
    StreamClient stream(port_);
    ASSERT_TRUE(stream.wait_for_text("data: connected"));
    EXPECT_EQ(stream.seen().substr(0, services::event_stream_head().size()),
              services::event_stream_head());
    // Waits until the stream is subscribed, so the unblock's notices cannot pass before it
    // listens.
    EXPECT_TRUE(wait_for([&] { return subscribers_.size() == 1; }));

    ASSERT_EQ(unblock("{\"site\":\"news.test\",\"duration\":5}").status, "HTTP/1.1 200 OK");
    EXPECT_TRUE(stream.wait_for_text(std::string(services::kChangedEvent), 3));
    EXPECT_TRUE(stream.wait_for_text(std::string(services::kKeepAliveComment)));
    EXPECT_EQ(stream.count(std::string(services::kChangedEvent)), 3u);
}

// An hour-long keep-alive means no write can discover the closed clients; sixteen streams fill the
// cap, a seventeenth is 503, and once all sixteen close their places and subscriptions must go
// within 3 s so a new stream gets in.
TEST_F(BlockPageServerTest, ClosedStreamsFreeTheirPlacesWithoutWaitingForAKeepAlive) {
    auto options = fast_options();
    options.keep_alive_after = 1h;  // no write can be what finds the gone clients
    options.max_streams = 16;
    start(options);
    {
        std::vector<std::unique_ptr<StreamClient>> clients;
        for (int i = 0; i < 16; ++i) clients.push_back(std::make_unique<StreamClient>(port_));
        for (auto& client : clients) ASSERT_TRUE(client->wait_for_text("data: connected"));
        EXPECT_EQ(ask(request("GET", "/api/events", kLinked)).status,
                  "HTTP/1.1 503 Service Unavailable");
    }  // all sixteen close
    EXPECT_TRUE(wait_for([&] { return server_->open_streams() == 0; }, 3s));
    EXPECT_EQ(subscribers_.size(), 0u);
    StreamClient next(port_);
    EXPECT_TRUE(next.wait_for_text("data: connected"));
}

// How often the server's threads have gone to sleep so far (their voluntary
// context switches; the acceptor and the connection threads share the name).
int64_t server_thread_sleeps() {
    // Sums voluntary_ctxt_switches for this process's threads named "quorvel-block-p", the thread
    // name cut to the 15 characters Linux keeps in comm.
    int64_t total = 0;
    // If /proc/self/task cannot be listed the loop has nothing to visit and the total is 0.
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string comm = test::read_small_file(task.path() / "comm");
        // comm ends in a newline, removed before comparing.
        if (comm.substr(0, comm.find('\n')) != "quorvel-block-p") continue;
        std::istringstream status(test::read_small_file(task.path() / "status"));
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) {
                total += std::stoll(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

// With the stream subscribed and no keep-alive due for an hour, the server's threads may sleep at
// most twice in 600 ms, so they block rather than look on a timer; a notice still wakes the stream
// at once.
TEST_F(BlockPageServerTest, AnIdleStreamSleepsUntilANoticeOrItsClientsClose) {
    auto options = fast_options();
    options.keep_alive_after = 1h;
    start(options);
    StreamClient stream(port_);
    ASSERT_TRUE(stream.wait_for_text("data: connected"));
    ASSERT_TRUE(wait_for([&] { return subscribers_.size() == 1; }));
    int64_t settled = server_thread_sleeps();
    std::this_thread::sleep_for(600ms);
    // A look every 100 ms would be six wake-ups.
    EXPECT_LE(server_thread_sleeps() - settled, 2);
    // Still woken at once by a notice.
    subscribers_.notify_blocklist_changed();
    EXPECT_TRUE(stream.wait_for_text(std::string(services::kChangedEvent)));
}

// stop closes an open stream and removes its subscription.
TEST_F(BlockPageServerTest, StoppingEndsOpenStreams) {
    start();
    StreamClient stream(port_);
    ASSERT_TRUE(stream.wait_for_text("data: connected"));
    server_->stop();
    EXPECT_TRUE(wait_for([&] { return stream.closed(); }));
    EXPECT_EQ(subscribers_.size(), 0u);
}

// 64 threads make 20 sequential requests each, 1280 in all; every one is 200 and no connection is
// refused at the cap.
TEST_F(BlockPageServerTest, SixtyFourClientsAskingAgainAndAgainAreAllServed) {
    start();  // the cap is 64
    std::vector<std::thread> clients;
    std::atomic<int> served{0};
    std::atomic<int> other{0};
    for (int c = 0; c < 64; ++c) {
        clients.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                Reply r = split_reply(
                    test::exchange(port_, request("GET", "/api/info", {kLoopbackHost})));
                // Picks which counter to increment by the status.
                ++(r.status == "HTTP/1.1 200 OK" ? served : other);
            }
        });
    }
    for (auto& c : clients) c.join();
    EXPECT_EQ(served, 64 * 20);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(server_->refused_connections(), 0u);
}

// Each /api/blocklist answer follows the latest change: a temporary block added through the
// blocker, a row deleted from the database, and an unblock added to the registry.
TEST_F(BlockPageServerTest, TheBlocklistAnswerFollowsEveryAnnouncedChange) {
    store("news.test");
    start();
    std::string port = std::to_string(port_);
    auto domains = [&] { return ask_json(request("GET", "/api/blocklist", kLinked))["domains"]; };
    EXPECT_EQ(domains(), Json::array({"news.test"}));
    EXPECT_EQ(domains(), Json::array({"news.test"}));

    ASSERT_TRUE(blocker_->block_temporarily("video.test", 0).has_value());
    EXPECT_EQ(domains(), Json::array({"news.test", "video.test"}));

    // As the delete command does: the row goes, which the notices announce.
    {
        auto guard = db_->lock();
        // Deleted directly under the database lock, with the guard released at the end of the
        // block before the list is asked for again.
        ASSERT_TRUE(db::delete_blocked_website(*guard, "news.test").has_value());
    }
    EXPECT_EQ(domains(), Json::array({"video.test"}));

    // The unblocks in force are read for each answer.
    uint64_t until = unix_seconds_now() + 600;
    unblocks_.add_temporary_unblock("video.test", until);
    Reply list = ask(request("GET", "/api/blocklist", kLinked));
    EXPECT_EQ(list.body, "{\"domains\":[\"video.test\"],\"port\":" + port +
                             ",\"unblocks\":[{\"domain\":\"video.test\",\"until\":" +
                             std::to_string(until) + "}]}");
}

// While the test holds the database lock, a second request for the list must still answer within 5
// s with the same domains, so the answer does not wait on the database.
TEST_F(BlockPageServerTest, TheBlocklistAnswerDoesNotWaitForTheDatabase) {
    store("news.test");
    start();
    ASSERT_EQ(ask_json(request("GET", "/api/blocklist", kLinked))["domains"],
              Json::array({"news.test"}));
    std::future<Json> answer;
    bool answered = false;
    {
        auto guard = db_->lock();  // the monitor, say, holds the database
        answer = std::async(std::launch::async, [&] {
            return ask_json(request("GET", "/api/blocklist", kLinked))["domains"];
        });
        // Decided while the lock is still held; otherwise releasing it could let a waiting answer
        // through.
        answered = answer.wait_for(5s) == std::future_status::ready;
    }
    EXPECT_TRUE(answered);
    // get runs after the lock is released, so it returns even when the answer was late.
    EXPECT_EQ(answer.get(), Json::array({"news.test"}));
}

}  // namespace
}  // namespace quorvel::test
