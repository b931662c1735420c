#include "shell/test_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>

#include <fmt/format.h>

#include "common/log.h"
#include "shell/assets.h"
#include "shell/token.h"

namespace quorvel::shell {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxHeader = 16 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;
constexpr int kReadTimeoutMs = 5000;
constexpr size_t kKeptEvents = 1000;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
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
        case 413:
            return "Payload Too Large";
        default:
            return "Internal Server Error";
    }
}

std::string query_value(std::string_view target, std::string_view key) {
    size_t q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == key) {
            return std::string(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

std::string path_of(std::string_view target) {
    return std::string(target.substr(0, target.find_first_of("?#")));
}

}  // namespace

Result<std::optional<HttpRequest>, std::string> parse_http_request(const std::string& data) {
    size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (data.size() > kMaxHeader) return std::string("header too large");
        return std::optional<HttpRequest>();
    }
    if (end > kMaxHeader) return std::string("header too large");
    HttpRequest r;
    std::string_view head(data.data(), end);
    size_t line_end = head.find("\r\n");
    std::string_view first = head.substr(0, line_end);
    size_t s1 = first.find(' ');
    size_t s2 = s1 == std::string_view::npos ? s1 : first.find(' ', s1 + 1);
    if (s2 == std::string_view::npos) return std::string("malformed request line");
    r.method = std::string(first.substr(0, s1));
    r.target = std::string(first.substr(s1 + 1, s2 - s1 - 1));
    if (!first.substr(s2 + 1).starts_with("HTTP/1.")) return std::string("not HTTP/1.x");
    if (r.target.empty() || r.target.front() != '/') return std::string("malformed target");
    size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        if (next == std::string_view::npos) next = head.size();
        std::string_view line = head.substr(pos, next - pos);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::string("malformed header");
        std::string name = lower(std::string(line.substr(0, colon)));
        // A repeated Host or Origin is ambiguous: refuse rather than pick one.
        if (r.headers.count(name) != 0) return fmt::format("repeated header {}", name);
        r.headers[name] = trim(line.substr(colon + 1));
        pos = next + 2;
    }
    size_t length = 0;
    if (auto it = r.headers.find("content-length"); it != r.headers.end()) {
        const std::string& v = it->second;
        if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), ::isdigit)) {
            return std::string("bad content-length");
        }
        length = std::stoul(v);
        if (length > kMaxBody) return std::string("body too large");
    }
    if (r.headers.count("transfer-encoding") != 0) return std::string("chunked bodies unsupported");
    if (data.size() < end + 4 + length) return std::optional<HttpRequest>();
    r.body = data.substr(end + 4, length);
    return std::optional<HttpRequest>(std::move(r));
}

TestBridgeServer::TestBridgeServer(Bridge& bridge, std::string token, std::optional<fs::path> root)
    : bridge_(bridge), token_(std::move(token)), root_(std::move(root)) {}

TestBridgeServer::~TestBridgeServer() {
    stop();
}

std::string TestBridgeServer::base_url() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

Result<uint16_t, std::string> TestBridgeServer::start(uint16_t port) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return fmt::format("socket: {}", std::strerror(errno));
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never every interface
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 64) != 0) {
        std::string error = std::strerror(errno);
        close(listen_fd_);
        listen_fd_ = -1;
        return fmt::format("cannot listen on 127.0.0.1:{}: {}", port, error);
    }
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
    return port_;
}

void TestBridgeServer::stop() {
    if (stopping_.exchange(true)) return;
    events_cv_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    std::vector<Connection> connections;
    {
        std::lock_guard lock(threads_mu_);
        connections.swap(connections_);
    }
    for (auto& c : connections) c.thread.join();
}

void TestBridgeServer::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(threads_mu_);
        // Finished connections are joined as new ones arrive.
        std::erase_if(connections_, [](Connection& c) {
            if (!c.done->load()) return false;
            c.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        connections_.push_back({std::thread([this, fd, done] {
                                    serve(fd);
                                    close(fd);
                                    done->store(true);
                                }),
                                done});
    }
}

void TestBridgeServer::serve(int fd) {
    std::string data;
    std::optional<HttpRequest> request;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    while (!request) {
        auto parsed = parse_http_request(data);
        if (!parsed) {
            send_all(fd,
                     "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        if (*parsed) {
            request = std::move(*parsed);
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || stopping_) return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 100))) != 1) continue;
        char buf[8192];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        data.append(buf, static_cast<size_t>(n));
    }
    if (!host_allowed(*request) || !origin_allowed(*request)) {
        send_all(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (request->method == "GET" && path_of(request->target) == "/events") {
        if (!token_valid(*request)) {
            send_all(fd,
                     "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        stream_events(fd);
        return;
    }
    Answer a = route(*request);
    std::string head = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: "
        "no-store\r\nConnection: close\r\n\r\n",
        a.status, reason(a.status), a.content_type, a.body.size());
    send_all(fd, head);
    if (request->method != "HEAD") send_all(fd, a.body);
}

bool TestBridgeServer::host_allowed(const HttpRequest& r) const {
    // Names other than the loopback's own are what DNS rebinding would send.
    auto it = r.headers.find("host");
    if (it == r.headers.end()) return false;
    return it->second == fmt::format("127.0.0.1:{}", port_) ||
           it->second == fmt::format("localhost:{}", port_);
}

bool TestBridgeServer::origin_allowed(const HttpRequest& r) const {
    auto it = r.headers.find("origin");
    if (it == r.headers.end()) return true;  // not sent by a browser for its own page's loads
    return it->second == fmt::format("http://127.0.0.1:{}", port_) ||
           it->second == fmt::format("http://localhost:{}", port_);
}

bool TestBridgeServer::token_valid(const HttpRequest& r) const {
    std::string given;
    if (auto it = r.headers.find("x-quorvel-token"); it != r.headers.end()) {
        given = it->second;
    } else {
        given = query_value(r.target, "token");
    }
    return constant_time_equals(given, token_);
}

TestBridgeServer::Answer TestBridgeServer::route(const HttpRequest& r) {
    std::string path = path_of(r.target);
    if (path == "/invoke" || path == "/emit") {
        // Anything that reaches the backend needs the token; there is no
        // cross-origin access at all, so no CORS headers are ever sent.
        if (r.method != "POST") return {405, "text/plain", "POST only"};
        if (!token_valid(r)) return {401, "text/plain", "missing or wrong token"};
        if (path == "/invoke") return invoke(r.body);
        Json body = Json::parse(r.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.contains("event") ||
            !body["event"].is_string()) {
            return {400, "text/plain", "expected {\"event\", \"payload\"}"};
        }
        emit(body["event"].get<std::string>(), body.value("payload", Json(nullptr)));
        return {200, "application/json", "null"};
    }
    if (r.method != "GET" && r.method != "HEAD") return {405, "text/plain", "GET only"};
    return static_file(r.target);
}

TestBridgeServer::Answer TestBridgeServer::invoke(const std::string& text) {
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
        !message["cmd"].is_string()) {
        return {400, "text/plain", "expected {\"cmd\", \"args\"}"};
    }
    std::string cmd = message["cmd"].get<std::string>();
    Json args = message.contains("args") ? message["args"] : Json::object();
    auto promise = std::make_shared<std::promise<app::CommandReply>>();
    auto answered = promise->get_future();
    {
        std::lock_guard lock(command_mu_);
        bridge_.invoke(cmd, &args, [promise](app::CommandReply r) { promise->set_value(r); });
    }
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        return {500, "text/plain", "the command did not answer in time"};
    }
    return {200, "application/json", reply_envelope(answered.get())};
}

TestBridgeServer::Answer TestBridgeServer::static_file(const std::string& target) {
    if (!root_) return {404, "text/plain", "no page is served here"};
    std::string path = asset_request_path(target);
    // The page's files only: nothing outside the folder.
    for (std::string_view part : {"/../", "\\"}) {
        if (("/" + path + "/").find(part) != std::string::npos) return {404, "text/plain", ""};
    }
    for (const std::string& candidate :
         {path, path + ".html", path + "/index.html", std::string("index.html")}) {
        fs::path file = *root_ / candidate;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        std::ifstream in(file, std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return {200, content_type_for(candidate, body), std::move(body)};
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
    }
    events_cv_.notify_all();
}

void TestBridgeServer::stream_events(int fd) {
    if (!send_all(fd,
                  "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: "
                  "no-store\r\nConnection: close\r\n\r\n: connected\n\n")) {
        return;
    }
    uint64_t next;
    {
        std::lock_guard lock(events_mu_);
        next = events_sent_ + events_.size();  // only what is emitted from now on
    }
    while (!stopping_) {
        std::vector<std::string> batch;
        {
            std::unique_lock lock(events_mu_);
            events_cv_.wait_for(lock, std::chrono::milliseconds(200),
                                [&] { return stopping_ || events_sent_ + events_.size() > next; });
            if (next < events_sent_) next = events_sent_;
            for (; next < events_sent_ + events_.size(); ++next) {
                batch.push_back(events_[next - events_sent_]);
            }
        }
        for (const auto& e : batch) {
            if (!send_all(fd, "data: " + e + "\n\n")) return;
        }
        // A closed page ends the stream.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 1) {
            char c;
            if (recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return;
        }
    }
}

}  // namespace quorvel::shell
