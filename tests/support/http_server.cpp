/*
 * Runs a loopback HTTP test server: the constructor binds a free port and starts the listener,
 * whose connection threads each call handle once per connection. serve and requests share the
 * routes and counts maps under mu_, and the destructor sets stopping_ so that stalled handlers
 * wake before the listener stops.
 */
#include "support/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

#include <fmt/format.h>

#include "net/http_reply.h"

namespace quorvel::test {

namespace {

net::ListenerOptions options() {
    net::ListenerOptions o;
    o.thread_name = "test-http";
    o.connection_thread_name = "test-http-conn";
    return o;
}

}  // namespace

// Binding port 0 lets the system pick a free port; either failure throws, so a constructed server
// is listening.
HttpServer::HttpServer() : listener_(options()) {
    auto port = listener_.bind(0);
    if (!port) throw std::runtime_error("cannot listen: " + port.error().message());
    port_ = *port;
    auto started = listener_.start([this](net::Connection& conn) { handle(conn); });
    if (!started) throw std::runtime_error("cannot serve: " + started.error().message());
}

// stopping_ is set and waiters woken before listener_.stop(), so a handler blocked in a stall
// returns instead of holding up the stop.
HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    listener_.stop();
}

std::string HttpServer::url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

void HttpServer::serve(const std::string& path, HttpResponse response) {
    std::lock_guard lock(mu_);
    routes_[path] = std::move(response);
}

int HttpServer::requests(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

void HttpServer::handle(net::Connection& conn) {
    int one = 1;
    ::setsockopt(conn.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto read = net::read_request(conn, net::RequestLimits{},
                                  std::chrono::steady_clock::now() + std::chrono::seconds(5));
    if (!read || !read->complete()) return;
    const std::string& path = read->request.target;

    HttpResponse r;
    {
        std::lock_guard lock(mu_);
        ++counts_[path];
        auto it = routes_.find(path);
        // The response is copied under the lock, so the writes below run unlocked and serve() may
        // replace the route meanwhile.
        r = it != routes_.end() ? it->second : HttpResponse::body("not here", 404);
    }

    uint64_t size = 0;
    for (const auto& p : r.pieces) size += p.size();
    net::HeaderList headers = {{"Connection", "close"}};
    switch (r.framing) {
        case BodyFraming::ContentLength:
            // announced_length overrides the real size: pieces "ab" and "cd" with 10 announced
            // send "Content-Length: 10" but only 4 bytes, so the body breaks off.
            headers.emplace_back("Content-Length",
                                 std::to_string(r.announced_length.value_or(size)));
            break;
        case BodyFraming::Chunked:
            headers.emplace_back("Transfer-Encoding", "chunked");
            break;
        case BodyFraming::CloseDelimited:
            break;
    }
    headers.insert(headers.end(), r.headers.begin(), r.headers.end());
    if (!conn.write_all(net::format_reply_head(r.status, headers))) return;

    for (size_t i = 0; i < r.pieces.size(); ++i) {
        if (i > 0 && r.before_piece) r.before_piece(i);
        const std::string& piece = r.pieces[i];
        // Empty pieces are skipped because in chunked framing a zero-size chunk would end the body
        // early.
        if (piece.empty()) continue;
        bool sent =
            r.framing == BodyFraming::Chunked
                ? conn.write_all(fmt::format("{:x}\r\n{}\r\n", piece.size(), piece)).has_value()
                : conn.write_all(piece).has_value();
        if (!sent) return;
    }
    if (r.stall) {
        std::unique_lock lock(mu_);
        stop_cv_.wait(lock, [&] { return stopping_; });
        return;
    }
    // The terminating chunk is followed by a half-close, which also marks the end of a
    // close-delimited body.
    if (r.framing == BodyFraming::Chunked) (void)conn.write_all("0\r\n\r\n");
    ::shutdown(conn.fd(), SHUT_WR);
}

}  // namespace quorvel::test
