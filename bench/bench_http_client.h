// An HTTP/1.1 client for the loopback benches: one connection, reused while
// the server keeps it open, replies read by their Content-Length as a browser
// reads them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace bench_http {

struct Reply {
    int status = 0;
    bool closes = true;
    std::string head;
    std::string body;
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// One HTTP/1.1 client connection, reused while the server keeps it open and
// made anew after a reply that closes it. Replies are read by their
// Content-Length, as a browser reads them.
class Client {
  public:
    explicit Client(uint16_t port) : port_(port) {}
    ~Client() { drop(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Opens the connection ahead of the first request (as a load that holds
    // its connections does); true when one is open.
    bool open() { return fd_ >= 0 || connect_now(); }

    std::optional<Reply> ask(const std::string& request) {
        bool reused = fd_ >= 0;
        auto reply = exchange(request);
        // A kept connection the server has just let go: ask again on a new one.
        if (!reply && reused) reply = exchange(request);
        if (!reply || reply->closes) drop();
        return reply;
    }

  private:
    bool connect_now() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        timeval tv{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
        drop();
        return false;
    }

    std::optional<Reply> exchange(const std::string& request) {
        if (fd_ < 0 && !connect_now()) {
            drop();
            return std::nullopt;
        }
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
            drop();
            return std::nullopt;
        }
        std::string data;
        size_t head_end = std::string::npos;
        size_t length = 0;
        Reply reply;
        char buffer[65536];
        while (true) {
            if (head_end == std::string::npos) {
                head_end = data.find("\r\n\r\n");
                if (head_end != std::string::npos) {
                    head_end += 4;
                    reply.head = data.substr(0, head_end);
                    std::string head = lower(reply.head);
                    if (head.size() < 12) break;
                    reply.status = std::atoi(head.c_str() + 9);
                    reply.closes = head.find("\r\nconnection: close") != std::string::npos;
                    auto at = head.find("\r\ncontent-length:");
                    length = at == std::string::npos
                                 ? 0
                                 : std::strtoull(head.c_str() + at + 17, nullptr, 10);
                }
            }
            if (head_end != std::string::npos && data.size() >= head_end + length) {
                reply.body = data.substr(head_end, length);
                return reply;
            }
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data.append(buffer, static_cast<size_t>(n));
        }
        drop();
        return std::nullopt;
    }

    void drop() {
        if (fd_ < 0) return;
        // A reset ends both sides at once: thousands of connections a second
        // would otherwise use up the ports in TIME_WAIT.
        linger reset{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd_);
        fd_ = -1;
    }

    uint16_t port_;
    int fd_ = -1;
};

}  // namespace bench_http
