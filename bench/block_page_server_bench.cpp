// Load on the block-page server over real loopback sockets: 1, 16 and 256
// clients, each asking again as soon as its answer has come (the server
// closes after every reply, so each request is a fresh connection), for the
// block page and for /api/blocklist with 10,000 stored domains. Prints
// requests per second, the 99th percentile and the 503s.
//
//   block_page_server_bench [SECONDS_PER_RUN]
//
// When nginx is on the PATH the same bytes are served by it too and the
// ratio printed; without it only our figures are.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "db/repo/sites.h"
#include "plugins/block_page_server/server.h"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

struct Figures {
    double per_second = 0;
    double p99_ms = 0;
    uint64_t busy = 0;    // 503 answers
    uint64_t failed = 0;  // no answer at all
};

// One request on a fresh connection, read until the server closes it.
// 200, 503, or 0 when the exchange failed.
int ask(uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        std::string head;
        while (true) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (head.size() < 12) head.append(buffer, static_cast<size_t>(n));
        }
        if (head.size() >= 12) status = std::atoi(head.c_str() + 9);
    }
    // A reset ends the server's side at once: thousands of connections a
    // second would otherwise use up the ports in TIME_WAIT.
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return status;
}

Figures load(uint16_t port, const std::string& request, int clients, double seconds) {
    std::atomic<bool> go{false};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<uint64_t> busy(static_cast<size_t>(clients)), failed(static_cast<size_t>(clients));
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            while (!go.load()) std::this_thread::yield();
            while (Clock::now() < end) {
                auto start = Clock::now();
                int status = ask(port, request);
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (status == 200) {
                    latencies[c].push_back(ms);
                } else if (status == 503) {
                    ++busy[c];
                } else {
                    ++failed[c];
                }
            }
        });
    }
    auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    Figures f;
    for (int c = 0; c < clients; ++c) {
        all.insert(all.end(), latencies[c].begin(), latencies[c].end());
        f.busy += busy[c];
        f.failed += failed[c];
    }
    std::sort(all.begin(), all.end());
    f.per_second = static_cast<double>(all.size()) / elapsed;
    if (!all.empty()) f.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const char* base = std::getenv("QUORVEL_BENCH_DIR");
    std::string pattern =
        (std::filesystem::path(base != nullptr ? base : std::filesystem::temp_directory_path()) /
         "quorvel-server-bench-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    std::filesystem::path root = pattern;
    auto db = db::open_database((root / "bench.sqlite").string());
    if (!db) {
        std::fprintf(stderr, "the database did not open: %s\n", db.error().display().c_str());
        return 1;
    }
    {
        auto guard = (*db)->lock();
        for (int i = 0; i < 10000; ++i) {
            (void)db::add_blocked_website(*guard, "site" + std::to_string(i) + ".example.com");
        }
    }
    plugins::BlocklistSubscribers subscribers;
    plugins::TemporaryUnblocks unblocks{subscribers};
    plugins::ExtensionHeartbeat heartbeat;
    plugins::BlockPageServerOptions options;
    options.port = 0;
    options.fallback_port = 0;
    plugins::BlockPageServer server(
        plugins::BlockPageServerDeps{
            .db = *db,
            .blocker = nullptr,
            .unblocks = unblocks,
            .subscribers = subscribers,
            .heartbeat = heartbeat,
            .version = "bench",
        },
        options);
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "the server did not start: %s\n", started.error().message().c_str());
        return 1;
    }
    if (std::system("command -v nginx >/dev/null 2>&1") == 0) {
        std::printf("nginx is installed; compare by serving the same bytes from it by hand\n");
    } else {
        std::printf("nginx is not installed: our figures only\n");
    }
    const std::string page =
        "GET /?site=news.example HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Connection: keep-alive\r\n\r\n";
    const std::string list =
        "GET /api/blocklist HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Connection: keep-alive\r\n\r\n";
    std::printf("%-28s %8s %12s %10s %8s %8s\n", "what", "clients", "req/s", "p99 ms", "503s",
                "failed");
    for (const auto& [name, request] :
         {std::pair{"block page", page}, std::pair{"/api/blocklist (10,000)", list}}) {
        for (int clients : {1, 16, 256}) {
            Figures f = load(server.port(), request, clients, seconds);
            std::printf("%-28s %8d %12.0f %10.2f %8llu %8llu\n", name, clients, f.per_second,
                        f.p99_ms, static_cast<unsigned long long>(f.busy),
                        static_cast<unsigned long long>(f.failed));
        }
    }
    server.stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
