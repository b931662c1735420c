// Test tooling, never started by the program's normal run: the page bridge
// served over HTTP on 127.0.0.1 so that a page in an ordinary browser (driven
// by browser end-to-end tests) reaches the real dispatcher and events.
//
//   POST /invoke         {"cmd", "args"} -> {"ok", "value"}; token in X-Quorvel-Token
//   GET  /events?token=  server-sent events, one per delivery {"event","payload","ids"}
//   POST /emit           {"event", "payload"}: an app-wide event, as the backend would send
//   GET  anything else   the page's files from the given folder (index.html for unknown paths)
//
// Every request must name this server in Host, and an Origin, when sent, must
// be this server's own; the token is compared in constant time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "shell/bridge.h"

namespace quorvel::shell {

struct HttpRequest {
    std::string method;
    std::string target;                          // path and query
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

class TestBridgeServer {
  public:
    // `root`: a folder of page files to serve, or none.
    TestBridgeServer(Bridge& bridge, std::string token, std::optional<std::filesystem::path> root);
    ~TestBridgeServer();
    TestBridgeServer(const TestBridgeServer&) = delete;
    TestBridgeServer& operator=(const TestBridgeServer&) = delete;

    // Binds 127.0.0.1 on `port` (0: any free port) and starts serving.
    Result<uint16_t, std::string> start(uint16_t port = 0);
    void stop();

    uint16_t port() const { return port_; }
    std::string base_url() const;

    // Delivers an app-wide event to the subscribed pages; from any thread.
    void emit(const std::string& event, const Json& payload);

  private:
    struct Answer {
        int status = 200;
        std::string content_type = "application/json";
        std::string body;
    };

    void accept_loop();
    void serve(int fd);
    void stream_events(int fd);
    Answer route(const HttpRequest& request);
    Answer invoke(const std::string& body);
    Answer static_file(const std::string& target);
    bool host_allowed(const HttpRequest& request) const;
    bool origin_allowed(const HttpRequest& request) const;
    bool token_valid(const HttpRequest& request) const;

    Bridge& bridge_;
    std::string token_;
    std::optional<std::filesystem::path> root_;
    uint16_t port_ = 0;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex threads_mu_;
    std::vector<Connection> connections_;
    // Synchronous commands run one at a time, as on the shell's main thread.
    std::mutex command_mu_;
    // Event deliveries waiting for the streams; each stream keeps its own cursor.
    std::mutex events_mu_;
    std::condition_variable events_cv_;
    std::deque<std::string> events_;
    uint64_t events_sent_ = 0;  // sequence number of events_.front()
};

// Parses one request from the text read so far; none until it is complete.
// An error when it is malformed or too large.
Result<std::optional<HttpRequest>, std::string> parse_http_request(const std::string& data);

}  // namespace quorvel::shell
