// Slow clients for the loopback benches, as a slow-loris attack runs them:
// connections that send a request head a byte at a time and never end it,
// each made anew as soon as the server answers or drops it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench_http_client.h"

namespace bench_http {

class SlowClients {
  public:
    // `count` connections to 127.0.0.1:`port`, each sending one byte every `byte_every`.
    SlowClients(uint16_t port, int count, std::chrono::milliseconds byte_every)
        : port_(port), fds_(static_cast<size_t>(count), -1), sent_(fds_.size(), 0) {
        for (size_t i = 0; i < fds_.size(); ++i) tend(i);
        thread_ = std::thread([this, byte_every] { run(byte_every); });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

    // Connections made again after the server answered or dropped one.
    uint64_t reconnects() const { return reconnects_.load(); }

  private:
    // One turn of connection `i`: made anew if the server has let it go, then one byte more.
    void tend(size_t i) {
        int& fd = fds_[i];
        if (fd >= 0) {
            pollfd p{fd, POLLIN | POLLRDHUP, 0};
            if (::poll(&p, 1, 0) == 1) {
                ::close(fd);
                fd = -1;
                ++reconnects_;
            }
        }
        if (fd < 0) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port_);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(fd);
                fd = -1;
                return;
            }
            sent_[i] = 0;
        }
        static const std::string kHead =
            "GET /?site=slow.example HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        char byte = sent_[i] < kHead.size() ? kHead[sent_[i]] : 'x';  // a header without end
        if (::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++sent_[i];
    }

    void run(std::chrono::milliseconds byte_every) {
        // Spread over the period: one connection's turn at a time.
        auto step = std::max(std::chrono::microseconds(1),
                             std::chrono::duration_cast<std::chrono::microseconds>(byte_every) /
                                 static_cast<int64_t>(fds_.size()));
        auto next = std::chrono::steady_clock::now();
        size_t i = 0;
        while (!stop_.load()) {
            next += step;
            std::this_thread::sleep_until(next);
            tend(i);
            i = (i + 1) % fds_.size();
        }
    }

    uint16_t port_;
    std::vector<int> fds_;
    std::vector<size_t> sent_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> reconnects_{0};
    std::thread thread_;
};

// Requests asked one after another (each on a new connection, 10 ms apart),
// as a person's browser would beside the slow clients.
struct OneByOne {
    int asked = 0;
    int ok = 0;
    int busy = 0;    // 503 answers
    int failed = 0;  // no answer, or another status
    double p50_ms = 0;
    double p99_ms = 0;  // of the 200 answers
};

inline OneByOne ask_one_by_one(uint16_t port, const std::string& request, int count) {
    OneByOne f;
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        Client client(port);
        auto start = std::chrono::steady_clock::now();
        auto reply = client.ask(request);
        double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        int status = reply ? reply->status : 0;
        ++f.asked;
        if (status == 200) {
            ++f.ok;
            ms.push_back(took);
        } else if (status == 503) {
            ++f.busy;
        } else {
            ++f.failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        f.p50_ms = ms[ms.size() / 2];
        f.p99_ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    return f;
}

struct SlowClientFigures {
    OneByOne quiet;   // no slow clients
    OneByOne beside;  // beside them
    uint64_t reconnects = 0;
};

// `count` requests on a quiet server, then beside `slow_clients` slow clients.
inline SlowClientFigures measure_beside_slow_clients(uint16_t port, const std::string& request,
                                                     int count, int slow_clients) {
    SlowClientFigures f;
    f.quiet = ask_one_by_one(port, request, count);
    SlowClients slow(port, slow_clients, std::chrono::seconds(1));
    // Long enough for them to take every place they can.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    f.beside = ask_one_by_one(port, request, count);
    f.reconnects = slow.reconnects();
    return f;
}

}  // namespace bench_http
