// Load on the block-page server over real loopback sockets, beside nginx
// serving the very same bytes: 1, 16 and 256 clients, each with its connection
// open before the load starts (as wrk opens its connections first, so every
// client holds one at once) and asking again as soon as its answer has come,
// on a new connection when the server closed the last, for the block page and for /api/blocklist
// with 10,000 stored domains. Our server closes after every reply, so nginx runs twice: with
// `keepalive_timeout 0` (the same connection rules, the ratio that counts) and with keep-alive (for
// information). The three are loaded in turn, round after round, and the medians compared.
//
// Then the slow-client row: 200 connections sending a request head a byte a
// second (and coming back whenever dropped) beside requests one after another;
// how many of those are answered 503, and how fast the others, against the
// same requests with no slow clients.
//
//   block_page_server_bench [SECONDS_PER_RUN [RUNS [CLIENTS,...]]]
//   block_page_server_bench --slow-clients [REQUESTS]    the slow-client row alone
//
// QUORVEL_BENCH_NGINX_WORKERS sets nginx's worker_processes (default: one per
// hardware thread, as our pool of connection threads spreads over every core).
// Without nginx (bench/setup installs it) only our figures are printed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_http_client.h"
#include "common/log.h"
#include "db/database.h"
#include "db/repo/sites.h"
#include "services/block_page_server/server.h"
#include "slow_clients.h"

namespace {

using namespace quorvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_http::Client;
using bench_http::lower;
using bench_http::Reply;

using bench_http::measure_beside_slow_clients;
using bench_http::OneByOne;
using bench_http::SlowClientFigures;

// The slow-client row: this many slow clients, a byte a second each, beside
// requests one after another.
constexpr int kSlowClients = 200;
// Default count of requests sent one after another in the slow-client row; `--slow-clients N`
// replaces it, with anything below 1 raised to 1.
constexpr int kDefaultPoliteRequests = 300;

// Domains stored before the server starts, named site0.example.com up to site9999.example.com, so
// /api/blocklist answers with all of them.
constexpr int kDomains = 10000;
// Replaced by the third argument's comma list when that list yields at least one positive count.
const std::vector<int> kDefaultClientCounts = {1, 16, 256};

// One run of one server at one load. per_second and p99_ms are taken over 200 answers only; a 503
// or a missing answer is counted but adds no latency.
struct Figures {
    double per_second = 0;
    double p99_ms = 0;
    uint64_t busy = 0;    // 503 answers
    uint64_t failed = 0;  // no answer at all
};

// Each client thread owns its Client and its own slots in latencies, busy and failed, so the
// threads share nothing but the two atomics and end; the slots are summed after every thread has
// joined.
Figures load(uint16_t port, const std::string& request, int clients, double seconds) {
    std::atomic<bool> go{false};
    std::atomic<int> opened{0};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<uint64_t> busy(static_cast<size_t>(clients)), failed(static_cast<size_t>(clients));
    Clock::time_point end;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Client client(port);
            // Room made before the timed loop so that early growth of the vector does not fall
            // inside the load.
            latencies[c].reserve(4096);
            // Every connection is open before the first request goes out.
            if (!client.open()) ++failed[c];
            // Counted even when open failed, so the main thread's wait below always ends; such a
            // client's first ask tries to connect again.
            ++opened;
            while (!go.load()) std::this_thread::yield();
            // end is read only after go is seen true, and the main thread writes end before it
            // sets go, so every thread sees the real deadline.
            while (Clock::now() < end) {
                auto start = Clock::now();
                auto reply = client.ask(request);
                // A missing reply counts as status 0 and lands in failed.
                int status = reply ? reply->status : 0;
                // The time includes any reconnect and retry that ask makes, as a browser would
                // wait for them too.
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
    while (opened.load() < clients) std::this_thread::yield();
    // Timed only once every connection is open, so connecting before the load costs nothing here.
    auto start = Clock::now();
    // For example 2.0 seconds gives a 2000 ms deadline; a request begun just before it still
    // finishes.
    end = start + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    go = true;
    for (auto& t : threads) t.join();
    // Measured after the joins, so it also covers the requests still in flight at the deadline.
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
    // Index size*99/100, kept within the vector: 250 samples give index 247, 50 give 49 (the
    // slowest), 1 gives 0.
    if (!all.empty()) f.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return f;
}

// Searches each PATH entry, then /usr/sbin and /sbin, for an executable named nginx; nullopt when
// none is found.
std::optional<std::string> find_nginx() {
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin";
    size_t from = 0;
    // The `<=` lets the last entry be checked; an empty entry (to == from, as in "a::b" or a
    // trailing colon) is skipped.
    while (from <= dirs.size()) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        fs::path candidate = fs::path(dirs.substr(from, to - from)) / "nginx";
        if (to > from && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        from = to + 1;
    }
    return std::nullopt;
}

// Binds port 0 on loopback, reads back the port the kernel chose, and closes the socket; 0 when
// bind or getsockname fails. The port is known free only at that moment.
uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

// The value of header `name` in `head`, as sent.
std::string header(const std::string& head, const std::string& name) {
    // Searched in a lowered copy so the name matches in any case; the value is cut from the
    // original head, so it keeps its case.
    std::string low = lower(head);
    auto at = low.find("\r\n" + lower(name) + ":");
    if (at == std::string::npos) return "";
    // Skips the "\r\n", the name and the colon: in "\r\nContent-Type: text/html\r\n" this lands on
    // the space, which the loop then skips, giving "text/html".
    at += name.size() + 3;
    while (at < head.size() && head[at] == ' ') ++at;
    return head.substr(at, head.find("\r\n", at) - at);
}

// Mode 0644 so nginx's workers, which may run as another user, can read the files.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), 0644);
}

// nginx in a folder of its own, serving our two answers' bodies from files
// with our heads' headers, on two ports: one closing after each reply, one
// keeping connections.
class Nginx {
  public:
    // Writes both bodies to files, picks two ports, writes a configuration and starts nginx in the
    // foreground (daemon off), so pid_ is the nginx master itself, which wait_ready and stop
    // watch.
    Nginx(const std::string& exe, const fs::path& dir, const Reply& page, const Reply& list,
          int workers) {
        fs::create_directories(dir / "html");
        ::chmod(dir.c_str(), 0755);
        ::chmod((dir / "html").c_str(), 0755);
        write_file(dir / "html" / "page.html", page.body);
        write_file(dir / "html" / "blocklist.json", list.body);
        close_port_ = free_port();
        keep_port_ = free_port();
        // Our answers carry no validators and no ranges: nor do these, but for
        // the Last-Modified nginx always sends with a file (and its Server and
        // Date). The backlog is our listener's (SOMAXCONN).
        auto locations = [&] {
            // Built once per server block so both ports send the same Content-Type, Cache-Control
            // and, for the blocklist, Access-Control-Allow-Methods as our heads; the rewrites map
            // each path to its file.
            return "    location = / {\n"
                   "      default_type \"" +
                   header(page.head, "Content-Type") +
                   "\";\n"
                   "      add_header Cache-Control \"" +
                   header(page.head, "Cache-Control") +
                   "\";\n"
                   "      rewrite ^ /page.html break;\n"
                   "    }\n"
                   "    location = /api/blocklist {\n"
                   "      default_type \"" +
                   header(list.head, "Content-Type") +
                   "\";\n"
                   "      add_header Cache-Control \"" +
                   header(list.head, "Cache-Control") +
                   "\";\n"
                   "      add_header Access-Control-Allow-Methods \"" +
                   header(list.head, "Access-Control-Allow-Methods") +
                   "\";\n"
                   "      rewrite ^ /blocklist.json break;\n"
                   "    }\n";
        };
        // An empty types block makes default_type apply to both files; keepalive_timeout 0 on
        // close_port_ closes each connection after one reply, as our server does.
        std::string conf = "worker_processes " + std::to_string(workers) +
                           ";\n"
                           "daemon off;\n"
                           "pid " +
                           (dir / "nginx.pid").string() +
                           ";\n"
                           "error_log " +
                           (dir / "error.log").string() +
                           " warn;\n"
                           "events { worker_connections 4096; }\n"
                           "http {\n"
                           "  types { }\n"
                           "  access_log off;\n"
                           "  server_tokens off;\n"
                           "  sendfile on;\n"
                           "  etag off;\n"
                           "  max_ranges 0;\n"
                           "  open_file_cache max=16 inactive=600s;\n"
                           "  root " +
                           (dir / "html").string() +
                           ";\n"
                           "  server {\n"
                           "    listen 127.0.0.1:" +
                           std::to_string(close_port_) +
                           " backlog=4096;\n"
                           "    keepalive_timeout 0;\n" +
                           locations() +
                           "  }\n"
                           "  server {\n"
                           "    listen 127.0.0.1:" +
                           std::to_string(keep_port_) +
                           " backlog=4096;\n"
                           "    keepalive_timeout 65;\n" +
                           locations() + "  }\n}\n";
        write_file(dir / "nginx.conf", conf);
        std::string conf_path = (dir / "nginx.conf").string();
        std::string prefix = dir.string() + "/";
        std::string error_log = (dir / "error.log").string();
        // The child only execs; if exec fails it exits with 127, which wait_ready then sees as an
        // early exit.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(exe.c_str(), exe.c_str(), "-p", prefix.c_str(), "-e", error_log.c_str(), "-c",
                    conf_path.c_str(), static_cast<char*>(nullptr));
            // _Exit leaves the parent's exit handlers and buffered output to the parent.
            std::_Exit(127);
        }
    }
    ~Nginx() { stop(); }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    // True once both ports answer, within five seconds.
    bool wait_ready() {
        // 500 tries 10 ms apart, about five seconds plus the time of the probes.
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            // If nginx has already exited (a bad configuration, a failed exec), it is reaped and
            // not waited for further.
            if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            Client a(close_port_);
            Client b(keep_port_);
            std::string probe = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            // Any reply counts here, whatever its status; the bytes are checked later in main.
            if (a.ask(probe) && b.ask(probe)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // SIGQUIT asks nginx to shut down gracefully; after about five seconds SIGKILL and a blocking
    // wait follow. Setting pid_ to -1 makes the destructor's call after an explicit stop do
    // nothing.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGQUIT);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    uint16_t close_port() const { return close_port_; }
    uint16_t keep_port() const { return keep_port_; }

  private:
    pid_t pid_ = -1;
    uint16_t close_port_ = 0;
    uint16_t keep_port_ = 0;
};

// Takes a copy so the caller's order is kept; an even count averages the two middle values, so {3,
// 1, 2, 4} gives 2.5, and empty gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Rounds to the nearest whole, then puts a comma before each digit that leaves a multiple of three
// after it: 13300.4 gives "13,300".
std::string thousands(double value) {
    std::string digits = std::to_string(static_cast<long long>(value + 0.5));
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// beside holds the requests made while the slow clients hold connections, quiet the same requests
// without them.
void print_slow_client_row(const SlowClientFigures& f) {
    const OneByOne& b = f.beside;
    const OneByOne& q = f.quiet;
    // For example 6 busy of 300 asked gives "2.0 % 503 (6 of 300)".
    double busy_share = b.asked > 0 ? 100.0 * b.busy / b.asked : 0;
    std::string ours = fixed(busy_share, 1) + " % 503 (" + std::to_string(b.busy) + " of " +
                       std::to_string(b.asked) + ")";
    if (b.failed > 0) ours += ", " + std::to_string(b.failed) + " failed";
    if (b.ok > 0) {
        ours += ", the 200s in p50 " + fixed(b.p50_ms, 2) + " / p99 " + fixed(b.p99_ms, 2) + " ms";
    }
    ours += "; the slow clients came back " + std::to_string(f.reconnects) + " times";
    // The p99 with slow clients over the p99 without; a dash when there were no 200s beside them
    // or the quiet p99 is zero.
    std::string ratio = b.ok > 0 && q.p99_ms > 0 ? fixed(b.p99_ms / q.p99_ms, 2) + "× p99" : "–";
    // Met only when neither series had a 503 or a failure.
    bool met = b.busy == 0 && b.failed == 0 && q.busy == 0 && q.failed == 0;
    std::printf(
        "| block page, %d requests one after another beside %d slow clients (a byte a second "
        "each) | %s | the same requests without them: p50 %s / p99 %s ms%s | %s | no 503 and no "
        "failure | %s |\n",
        b.asked, kSlowClients, ours.c_str(), fixed(q.p50_ms, 2).c_str(), fixed(q.p99_ms, 2).c_str(),
        q.ok == q.asked ? "" : ", not every one answered 200", ratio.c_str(),
        met ? "met" : "not met");
}

// Every run of one server at one load, gathered over the rounds.
struct Series {
    // One entry per round, so the summary's medians are taken across rounds, while busy and failed
    // are totals over all rounds.
    std::vector<double> per_second;
    std::vector<double> p99_ms;
    uint64_t busy = 0;
    uint64_t failed = 0;

    void add(const Figures& f) {
        per_second.push_back(f.per_second);
        p99_ms.push_back(f.p99_ms);
        busy += f.busy;
        failed += f.failed;
    }
    std::string summary() const {
        std::string text =
            thousands(median(per_second)) + " req/s, p99 " + fixed(median(p99_ms), 2) + " ms";
        if (busy > 0) text += ", " + thousands(static_cast<double>(busy)) + " × 503";
        if (failed > 0) text += ", " + thousands(static_cast<double>(failed)) + " failed";
        return text;
    }
};

// kTargets is the count of targets, used for each Series array and for the per-round rotation.
enum Target { kOurs, kNginxClose, kNginxKeep, kTargets };
// Indexed by Target, so the order must match the enum.
const char* const kTargetNames[] = {"ours", "nginx, keepalive_timeout 0", "nginx, keep-alive"};

}  // namespace

// The slow-client flag changes how the other arguments are read: after it the second argument is
// the request count, otherwise the arguments are seconds, runs and client counts.
int main(int argc, char** argv) {
    // --slow-clients [REQUESTS]: the slow-client row alone.
    bool slow_only = argc > 1 && std::string(argv[1]) == "--slow-clients";
    int polite = kDefaultPoliteRequests;
    if (slow_only && argc > 2) polite = std::max(1, std::atoi(argv[2]));
    // Defaults: 2.0 seconds per run and 3 runs, with runs raised to at least 1.
    double seconds = !slow_only && argc > 1 ? std::atof(argv[1]) : 2.0;
    int runs = !slow_only && argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<int> client_counts = kDefaultClientCounts;
    if (!slow_only && argc > 3) {
        client_counts.clear();
        // Reads numbers separated by commas and stops at the first thing that is not a number, so
        // "1,x,4" gives {1}; zero and negative counts are dropped, so "0,8" gives {8}.
        for (const char* at = argv[3]; *at != '\0';) {
            char* next = nullptr;
            long n = std::strtol(at, &next, 10);
            if (next == at) break;
            if (n > 0) client_counts.push_back(static_cast<int>(n));
            at = *next == ',' ? next + 1 : next;
        }
        if (client_counts.empty()) client_counts = kDefaultClientCounts;
    }
    // The refusals above our cap are counted in the table, not logged one by one.
    const char* filter = std::getenv("QUORVEL_LOG");
    // Logging defaults to errors only unless QUORVEL_LOG sets a filter.
    log::configure(filter != nullptr ? filter : "error", "auto");
    const char* base = std::getenv("QUORVEL_BENCH_DIR");
    // The folder goes under QUORVEL_BENCH_DIR when set, else the system temp directory; mkdtemp
    // replaces the XXXXXX.
    std::string pattern = (fs::path(base != nullptr ? base : fs::temp_directory_path()) /
                           "quorvel-server-bench-XXXXXX")
                              .string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    // Removed on every way out; passable, so nginx's unprivileged workers reach their files.
    struct Folder {
        fs::path path;
        ~Folder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder{pattern};
    // Folder is declared before the database and the server, so its destructor runs after theirs.
    const fs::path& root = folder.path;
    ::chmod(root.c_str(), 0711);
    auto db = db::open_database((root / "bench.sqlite").string());
    if (!db) {
        std::fprintf(stderr, "the database did not open: %s\n", db.error().display().c_str());
        return 1;
    }
    {
        // One lock held over all 10,000 inserts; each insert's result is ignored.
        auto guard = (*db)->lock();
        for (int i = 0; i < kDomains; ++i) {
            (void)db::add_blocked_website(*guard, "site" + std::to_string(i) + ".example.com");
        }
    }
    domain::BlocklistSubscribers subscribers;
    domain::TemporaryUnblocks unblocks{subscribers};
    domain::ExtensionHeartbeat heartbeat;
    // The extension reads the blocklist with the key its native host hands it.
    auto link = std::make_shared<domain::ExtensionLink>();
    services::BlockPageServerOptions options;
    // The port actually used is read back through server.port().
    options.port = 0;
    options.fallback_port = 0;
    services::BlockPageServer server(
        services::BlockPageServerDeps{
            .db = *db,
            .blocker = nullptr,
            .unblocks = unblocks,
            .subscribers = subscribers,
            .heartbeat = heartbeat,
            .version = "bench",
            .link = link,
        },
        options);
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "the server did not start: %s\n", started.error().message().c_str());
        return 1;
    }
    // name keys the series and labels the rows; figure labels the table; ours keeps our reply,
    // whose bodies nginx serves and whose headers its configuration copies.
    struct Path {
        const char* name;
        const char* figure;
        std::string request;
        Reply ours;
    };
    std::vector<Path> paths = {
        {"block page",
         "block page",
         "GET /?site=news.example HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n",
         {}},
        {"/api/blocklist",
         "/api/blocklist, 10,000 domains",
         "GET /api/blocklist HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Quorvel-Key: " + link->key() +
             "\r\nConnection: keep-alive\r\n\r\n",
         {}},
    };
    // Our answers are fetched before nginx is set up, because its files and headers come from
    // them; a missing or non-200 answer ends the bench.
    for (auto& path : paths) {
        Client client(server.port());
        auto reply = client.ask(path.request);
        if (!reply || reply->status != 200) {
            std::fprintf(stderr, "our server did not answer %s\n", path.name);
            return 1;
        }
        path.ours = *reply;
        std::printf("our answer to %s: %zu bytes of body; head:\n%s", path.name, reply->body.size(),
                    reply->head.c_str());
    }
    // The slow-client row alone needs no nginx and no load rounds.
    if (slow_only) {
        auto slow =
            measure_beside_slow_clients(server.port(), paths[0].request, polite, kSlowClients);
        std::printf(
            "\n| figure | ours | baseline | ratio | goal | met |\n|---|---|---|---|---|---|\n");
        print_slow_client_row(slow);
        return 0;
    }

    std::optional<Nginx> nginx;
    std::string no_nginx = "nginx not installed";
    auto exe = find_nginx();
    // hardware_concurrency may report 0, so at least one worker is used.
    unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const char* workers_knob = std::getenv("QUORVEL_BENCH_NGINX_WORKERS");
    int workers =
        workers_knob != nullptr ? std::max(1, std::atoi(workers_knob)) : static_cast<int>(hardware);
    if (!exe) {
        std::printf("nginx is not installed (bench/setup installs it): our figures only\n");
    } else {
        nginx.emplace(*exe, root / "nginx", paths[0].ours, paths[1].ours, workers);
        if (!nginx->wait_ready()) {
            std::printf("nginx did not start (see %s): our figures only\n",
                        (root / "nginx" / "error.log").c_str());
            nginx.reset();
            no_nginx = "nginx did not start";
        }
    }
    if (nginx) {
        // The same bytes, or the comparison means nothing.
        for (auto& path : paths) {
            // Both nginx ports must answer each path with our exact body, or the bench stops.
            for (uint16_t port : {nginx->close_port(), nginx->keep_port()}) {
                Client client(port);
                auto reply = client.ask(path.request);
                if (!reply || reply->status != 200 || reply->body != path.ours.body) {
                    std::fprintf(stderr, "nginx does not answer %s with our bytes\n", path.name);
                    return 1;
                }
                if (port == nginx->close_port()) {
                    std::printf("nginx's answer to %s (keepalive_timeout 0), head:\n%s", path.name,
                                reply->head.c_str());
                }
            }
        }
        std::printf("nginx %s, worker_processes %d, %u hardware threads\n", exe->c_str(), workers,
                    hardware);
    }
    // getloadavg returns how many samples it filled, so 1 means the figure is valid.
    double load_avg[1] = {0};
    if (getloadavg(load_avg, 1) == 1) std::printf("load average at the start: %.2f\n", load_avg[0]);

    // series[path][clients][target]
    std::map<std::string, std::map<int, std::array<Series, kTargets>>> series;
    std::printf("\n%-5s %-16s %7s  %-28s %10s %9s %7s %7s\n", "round", "what", "clients", "server",
                "req/s", "p99 ms", "503s", "failed");
    // Each round runs every client count, every path and every target before the next round
    // starts.
    for (int round = 0; round < runs; ++round) {
        for (int clients : client_counts) {
            for (auto& path : paths) {
                // Interleaved, and the order turned each round so no server
                // always runs first on a cold or a hot machine.
                for (int i = 0; i < kTargets; ++i) {
                    // The starting target turns with the round: round 0 runs ours, close, keep;
                    // round 1 close, keep, ours; round 2 keep, ours, close.
                    auto target = static_cast<Target>((i + round) % kTargets);
                    // Without nginx its targets are skipped, so their Series stay empty.
                    if (target != kOurs && !nginx) continue;
                    uint16_t port = target == kOurs         ? server.port()
                                    : target == kNginxClose ? nginx->close_port()
                                                            : nginx->keep_port();
                    Figures f = load(port, path.request, clients, seconds);
                    series[path.name][clients][target].add(f);
                    std::printf("%-5d %-16s %7d  %-28s %10.0f %9.2f %7llu %7llu\n", round + 1,
                                path.name, clients, kTargetNames[target], f.per_second, f.p99_ms,
                                static_cast<unsigned long long>(f.busy),
                                static_cast<unsigned long long>(f.failed));
                    std::fflush(stdout);
                }
            }
        }
    }
    // Measured after the load rounds and before the server stops, on the block page request.
    auto slow = measure_beside_slow_clients(server.port(), paths[0].request, polite, kSlowClients);
    server.stop();
    if (nginx) nginx->stop();
    if (getloadavg(load_avg, 1) == 1) std::printf("load average at the end: %.2f\n", load_avg[0]);

    // Our cap on connections served at once; clients beyond it wait for a place.
    const auto cap = static_cast<int>(options.max_connections);
    std::printf("\nMedians of %d runs of %.1f s; our connection cap is %d.\n\n", runs, seconds,
                cap);
    std::printf("| figure | ours | baseline | ratio | goal | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (auto& path : paths) {
        for (int clients : client_counts) {
            const auto& s = series[path.name][clients];
            const Series& ours = s[kOurs];
            // "1 client" but "16 clients".
            std::string figure = std::string(path.figure) + ", " + std::to_string(clients) +
                                 (clients == 1 ? " client" : " clients");
            // Above the cap, clients wait in the listen queue for a place.
            bool no_503 = ours.busy == 0;
            // The goal is judged against nginx closing after each reply, the same connection rules
            // as ours.
            std::string goal = "≥ 0.50× nginx like for like, no 503";
            // Without nginx the baseline column shows the reason and the stated figures; the met
            // column cannot say met, only "not measured" or, with a 503 seen, "not met".
            if (!nginx) {
                std::printf("| %s | %s | %s (stated: %s) | – | %s | %s |\n", figure.c_str(),
                            ours.summary().c_str(), no_nginx.c_str(),
                            path.name == std::string("block page")
                                ? "13,300 / 26,300 / 37,300 req/s at 1 / 16 / 256, keep-alive"
                                : "13,400 req/s",
                            goal.c_str(), no_503 ? "not measured (no nginx)" : "not met");
                continue;
            }
            double like = median(s[kNginxClose].per_second);
            double keep = median(s[kNginxKeep].per_second);
            // For example 20,000 req/s against nginx's 36,000 gives 0.56, which meets the goal if
            // no 503 was seen; a zero nginx median gives a ratio of 0.
            double ratio = like > 0 ? median(ours.per_second) / like : 0;
            // The keep-alive ratio is printed for information and plays no part in met.
            double keep_ratio = keep > 0 ? median(ours.per_second) / keep : 0;
            bool met = ratio >= 0.5 && no_503;
            std::printf(
                "| %s | %s | nginx, same bytes, like for like (keepalive_timeout 0, %d workers): "
                "%s; with keep-alive (information): %s, ours %s× of it | %s× | %s | %s |\n",
                figure.c_str(), ours.summary().c_str(), workers, s[kNginxClose].summary().c_str(),
                s[kNginxKeep].summary().c_str(), fixed(keep_ratio, 2).c_str(),
                fixed(ratio, 2).c_str(), goal.c_str(), met ? "met" : "not met");
        }
    }
    // The slow-client row closes the table in both modes.
    print_slow_client_row(slow);
    return 0;
}
