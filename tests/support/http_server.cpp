#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>

namespace quorvel::test {

namespace {

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string_view reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

HttpServer::HttpServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        throw std::runtime_error("bind or listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    (void)!::write(wake_[1], "x", 1);
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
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

bool HttpServer::wait_readable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (true) {
        int rc = ::poll(fds, 2, 5000);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0 || (fds[1].revents & POLLIN)) return false;
        return true;
    }
}

void HttpServer::accept_loop() {
    while (wait_readable(listen_fd_)) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mu_);
        connections_.emplace_back([this, fd] {
            handle(fd);
            ::close(fd);
        });
    }
}

void HttpServer::handle(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (!wait_readable(fd)) return;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        head.append(buf, static_cast<size_t>(n));
    }
    // "GET /path HTTP/1.1"
    size_t sp1 = head.find(' ');
    size_t sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);

    HttpResponse r;
    {
        std::lock_guard lock(mu_);
        ++counts_[path];
        auto it = routes_.find(path);
        r = it != routes_.end() ? it->second : HttpResponse::body("not here", 404);
    }

    uint64_t size = 0;
    for (const auto& p : r.pieces) size += p.size();
    std::string out =
        fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", r.status, reason(r.status));
    switch (r.framing) {
        case BodyFraming::ContentLength:
            out += fmt::format("Content-Length: {}\r\n", r.announced_length.value_or(size));
            break;
        case BodyFraming::Chunked:
            out += "Transfer-Encoding: chunked\r\n";
            break;
        case BodyFraming::CloseDelimited:
            break;
    }
    for (const auto& [name, value] : r.headers) out += fmt::format("{}: {}\r\n", name, value);
    out += "\r\n";
    if (!send_all(fd, out)) return;

    for (size_t i = 0; i < r.pieces.size(); ++i) {
        if (i > 0 && r.before_piece) r.before_piece(i);
        const std::string& piece = r.pieces[i];
        if (piece.empty()) continue;
        bool sent = r.framing == BodyFraming::Chunked
                        ? send_all(fd, fmt::format("{:x}\r\n{}\r\n", piece.size(), piece))
                        : send_all(fd, piece);
        if (!sent) return;
    }
    if (r.stall) {
        std::unique_lock lock(mu_);
        stop_cv_.wait(lock, [&] { return stopping_.load(); });
        return;
    }
    if (r.framing == BodyFraming::Chunked) send_all(fd, "0\r\n\r\n");
    ::shutdown(fd, SHUT_WR);
}

}  // namespace quorvel::test
