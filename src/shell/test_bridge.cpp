#include "shell/test_bridge.h"

#include <algorithm>
#include <array>
#include <future>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "net/check_chain.h"
#include "net/http_reply.h"
#include "net/loopback_checks.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/wake_event.h"
#include "shell/assets.h"

namespace quorvel::shell {

namespace fs = std::filesystem;

namespace {

constexpr size_t kKeptEvents = 1000;
// Larger than any file of the page's bundle.
constexpr size_t kMaxPageFileBytes = 64 * 1024 * 1024;

net::HttpReply reply_of(int status, std::string content_type, std::string body) {
    // No CORS header, ever: nothing here is for other origins.
    return {status,
            {{"Content-Type", std::move(content_type)},
             {"Cache-Control", "no-store"},
             {"Connection", "close"}},
            std::move(body)};
}

net::ListenerOptions listener_options(const TestBridgeLimits& limits) {
    net::ListenerOptions options;
    options.thread_name = "quorvel-bridge";
    options.connection_thread_name = "quorvel-br-conn";
    options.max_connections = limits.max_connections;
    options.max_streams = limits.max_streams;
    options.head_timeout = limits.head_deadline;
    return options;
}

// The page path of a request target inside the root folder, relative to it:
// percent-decoded, empty and "." steps dropped; none for a path that is
// absolute or steps up ("..") anywhere, or holds a NUL or a backslash.
std::optional<std::string> page_path(const std::string& target) {
    std::string decoded = asset_request_path(target);
    if (decoded.starts_with('/') ||
        decoded.find_first_of(std::string_view("\\\0", 2)) != std::string::npos) {
        return std::nullopt;
    }
    std::string path;
    size_t from = 0;
    while (from <= decoded.size()) {
        size_t to = std::min(decoded.find('/', from), decoded.size());
        std::string_view step = std::string_view(decoded).substr(from, to - from);
        from = to + 1;
        if (step.empty() || step == ".") continue;
        if (step == "..") return std::nullopt;
        if (!path.empty()) path += '/';
        path += step;
    }
    if (path.empty()) return "index.html";
    return path;
}

void answer(net::Connection& conn, int status, std::string text, bool head_only = false) {
    (void)conn.write_all(
        net::format_reply(reply_of(status, "text/plain", std::move(text)), head_only));
}

// What the checks see: the request, and this server's port and token.
struct CheckedRequest {
    const net::HttpRequest& http;
    uint16_t port;
    std::string_view token;
};

struct Refusal {
    int status;
    std::string_view text;
    // Answered to HEAD without its body, as the routes' own answers are.
    bool head_only_for_head = false;
};

constexpr std::string_view kNotThisServer = "not this server's host or origin";
constexpr std::string_view kWrongToken = "missing or wrong token";

bool reaches_backend(const net::HttpRequest& r) {
    return r.path == "/invoke" || r.path == "/emit";
}

// Names other than the loopback's own are what DNS rebinding would send.
std::optional<Refusal> host_names_this_server(const CheckedRequest& r) {
    if (net::host_names_loopback(r.http.header("host"), r.port)) return std::nullopt;
    return Refusal{403, kNotThisServer};
}

std::optional<Refusal> origin_is_own(const CheckedRequest& r) {
    if (net::origin_allowed(r.http.header("origin"), net::own_origins(r.port))) return std::nullopt;
    return Refusal{403, kNotThisServer};
}

std::optional<Refusal> method_fits_route(const CheckedRequest& r) {
    const std::string& method = r.http.method;
    if (r.http.path == "/events") {
        if (method == "GET") return std::nullopt;
        return Refusal{405, "GET only"};
    }
    if (reaches_backend(r.http)) {
        if (method == "POST") return std::nullopt;
        return Refusal{.status = 405, .text = "POST only", .head_only_for_head = true};
    }
    if (method == "GET" || method == "HEAD") return std::nullopt;
    return Refusal{405, "GET only"};
}

// Anything that reaches the backend needs the token. EventSource cannot send
// headers, so the event stream alone takes it from the query.
std::optional<Refusal> token_fits_route(const CheckedRequest& r) {
    if (r.http.path == "/events") {
        if (net::token_matches(net::query_value(r.http.query, "token"), r.token)) {
            return std::nullopt;
        }
        return Refusal{401, kWrongToken};
    }
    if (!reaches_backend(r.http) || net::token_matches(r.http.header("x-quorvel-token"), r.token)) {
        return std::nullopt;
    }
    return Refusal{401, kWrongToken};
}

// Every request, once read within the size limits and the deadline, gets past
// these in order; the first refusal is the answer.
constexpr std::array<net::RequestCheck<CheckedRequest, Refusal>, 4> kChecks = {{
    {"the Host names this server", host_names_this_server},
    {"an Origin, when sent, is this server's own", origin_is_own},
    {"the method is one the route takes", method_fits_route},
    {"the route's token matches", token_fits_route},
}};

}  // namespace

TestBridgeServer::TestBridgeServer(Bridge& bridge, std::string token, std::optional<fs::path> root,
                                   TestBridgeLimits limits)
    : bridge_(bridge),
      token_(std::move(token)),
      root_(std::move(root)),
      limits_(limits),
      listener_(listener_options(limits)) {}

TestBridgeServer::~TestBridgeServer() {
    stop();
}

std::string TestBridgeServer::base_url() const {
    return fmt::format("http://127.0.0.1:{}", port());
}

Result<uint16_t> TestBridgeServer::start(uint16_t port) {
    auto bound_port = listener_.bind(port);
    if (!bound_port) {
        return AppError::io(
            fmt::format("cannot listen on 127.0.0.1:{}: {}", port, bound_port.error().message()));
    }
    uint16_t bound = *bound_port;
    QV_CHECK(listener_.start([this](net::Connection& conn) { serve(conn); }));
    return bound;
}

void TestBridgeServer::stop() {
    {
        std::lock_guard lock(events_mu_);
        stopping_ = true;
        wake_streams();
    }
    listener_.stop();
}

void TestBridgeServer::serve(net::Connection& conn) {
    auto deadline = std::chrono::steady_clock::now() + limits_.request_deadline;
    auto read = net::read_request(conn, limits_.request, deadline);
    if (!read) {
        // Too slow, or gone; a client still there learns why it is cut off.
        answer(conn, 408, read.error().message());
        return;
    }
    if (read->refused()) {
        answer(conn, read->status, read->reason);
        return;
    }
    const net::HttpRequest& request = read->request;
    if (auto refused = net::first_refusal(kChecks, CheckedRequest{request, port(), token_})) {
        answer(conn, refused->status, std::string(refused->text),
               request.method == "HEAD" && refused->head_only_for_head);
        return;
    }
    if (request.path == "/events") {
        // Streams have places of their own: open pages never take the ones commands need.
        if (!conn.take_stream_place()) {
            answer(conn, 503, "too many event streams are open");
            return;
        }
        stream_events(conn);
        return;
    }
    Answer a = route(request);
    (void)conn.write_all(net::format_reply(reply_of(a.status, a.content_type, std::move(a.body)),
                                           request.method == "HEAD"));
}

// Past the checks: the method and token fit the route.
TestBridgeServer::Answer TestBridgeServer::route(const net::HttpRequest& r) {
    if (r.path == "/invoke") return invoke(r.body);
    if (r.path == "/emit") return emit_from_page(r.body);
    return static_file(r.target);
}

TestBridgeServer::Answer TestBridgeServer::invoke(const std::string& text) {
    std::optional<Json> message = parse_json_bounded(text);
    if (!message || !message->is_object() || !message->contains("cmd") ||
        !(*message)["cmd"].is_string()) {
        return {400, "text/plain", "expected {\"cmd\", \"args\"}"};
    }
    std::string cmd = (*message)["cmd"].get<std::string>();
    Json args = message->contains("args") ? (*message)["args"] : Json::object();
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto answered = promise->get_future();
    {
        std::lock_guard lock(command_mu_);
        bridge_.invoke(cmd, &args, [promise](CommandReply r) { promise->set_value(r); });
    }
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        return {500, "text/plain", "the command did not answer in time"};
    }
    return {200, "application/json", reply_envelope(answered.get())};
}

TestBridgeServer::Answer TestBridgeServer::emit_from_page(const std::string& text) {
    std::optional<Json> body = parse_json_bounded(text);
    if (!body || !body->is_object() || !body->contains("event") || !(*body)["event"].is_string()) {
        return {400, "text/plain", "expected {\"event\", \"payload\"}"};
    }
    emit((*body)["event"].get<std::string>(), body->value("payload", Json(nullptr)));
    return {200, "application/json", "null"};
}

TestBridgeServer::Answer TestBridgeServer::static_file(const std::string& target) {
    if (!root_) return {404, "text/plain", "no page is served here"};
    // The page's files only: nothing outside the folder, however it is asked for.
    std::optional<std::string> path = page_path(target);
    if (!path) return {404, "text/plain", ""};
    for (const std::string& candidate :
         {*path, *path + ".html", *path + "/index.html", std::string("index.html")}) {
        auto body = platform::read_file_beneath(*root_, candidate, kMaxPageFileBytes);
        if (body) return {200, content_type_for(candidate, *body), std::move(*body)};
        switch (body.error()) {
            case platform::BeneathRefusal::NoFolder:
                return {404, "text/plain", "no page is served here"};
            case platform::BeneathRefusal::Escapes:
                return {404, "text/plain", ""};
            case platform::BeneathRefusal::Unreadable:
                break;  // a folder, say
        }
    }
    return {404, "text/plain", "not found"};
}

void TestBridgeServer::emit(const std::string& event, const Json& payload) {
    auto ids = bridge_.subscriptions().listeners_of(event);
    if (ids.empty()) return;
    Json message{{"event", event}, {"payload", payload}, {"ids", ids}};
    {
        std::lock_guard lock(events_mu_);
        events_.push_back(dump_json(message));
        if (events_.size() > kKeptEvents) {
            events_.pop_front();
            ++events_sent_;
        }
        wake_streams();
    }
}

void TestBridgeServer::wake_streams() {
    for (platform::WakeEvent* waker : stream_wakers_) waker->signal();
}

void TestBridgeServer::stream_events(net::Connection& conn) {
    std::string head = net::format_reply_head(200, {{"Content-Type", "text/event-stream"},
                                                    {"Cache-Control", "no-store"},
                                                    {"Connection", "close"}});
    if (!conn.write_all(head + ": connected\n\n")) return;
    // Woken by a new event or the stop; the socket itself tells of a closed
    // page. An idle stream sleeps until one of them comes.
    platform::WakeEvent waker;
    if (!waker.valid()) return;
    uint64_t next;
    {
        std::lock_guard lock(events_mu_);
        stream_wakers_.insert(&waker);
        next = events_sent_ + events_.size();  // only what is emitted from now on
    }
    struct Unregister {
        TestBridgeServer& server;
        platform::WakeEvent* waker;
        ~Unregister() {
            std::lock_guard lock(server.events_mu_);
            server.stream_wakers_.erase(waker);
        }
    } unregister{*this, &waker};
    while (!conn.stopping()) {
        std::vector<std::string> batch;
        {
            std::lock_guard lock(events_mu_);
            if (stopping_) return;
            if (next < events_sent_) next = events_sent_;
            for (; next < events_sent_ + events_.size(); ++next) {
                batch.push_back(events_[next - events_sent_]);
            }
        }
        for (const auto& e : batch) {
            if (!conn.write_all("data: " + e + "\n\n")) return;
        }
        auto woke = platform::wait_for_close_or_wake(conn.fd(), waker.fd(), std::nullopt);
        // A closed page (or a socket the listener shut down) ends the stream.
        if (woke == platform::StreamWait::Failed || woke == platform::StreamWait::PeerClosed) {
            return;
        }
        waker.clear();
    }
}

}  // namespace quorvel::shell
