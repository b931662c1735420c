// Test tooling, never started by the program's normal run: the page bridge
// served over HTTP on 127.0.0.1 so that a page in an ordinary browser (driven
// by browser end-to-end tests) reaches the real dispatcher and events.
//
//   POST /invoke         {"cmd", "args"} -> {"ok", "value"}; token in X-Quorvel-Token
//   GET  /events?token=  server-sent events, one per delivery {"event","payload","ids"}
//   POST /emit           {"event", "payload"}: an app-wide event, as the backend would send;
//                        token in X-Quorvel-Token
//   GET  anything else   the page's files from the given folder (index.html for unknown paths);
//                        nothing outside it: no absolute path, no "..", no link leading out
//
// Every request must name this server in Host, and an Origin, when sent, must
// be this server's own; the token is compared in constant time. It is taken
// from the query only for /events, which a page's EventSource cannot give
// headers; anywhere else a token in a URL would end up in logs and history.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "common/result.h"
#include "net/http_request.h"
#include "net/listener.h"
#include "platform/wake_event.h"
#include "shell/bridge.h"

namespace quorvel::shell {

struct TestBridgeLimits {
    // Beyond this many open connections new ones are answered 503, and beyond
    // this many event streams new streams; each has places of its own.
    size_t max_connections = 64;
    size_t max_streams = 128;
    // Reading one request, however slowly it arrives, takes no longer than this,
    // and its head no longer than `head_deadline`: a connection slow to send it
    // gives its place to a new one when every place is taken.
    std::chrono::milliseconds request_deadline{5000};
    std::chrono::milliseconds head_deadline{2000};
    net::RequestLimits request;
};

class TestBridgeServer {
  public:
    // `root`: a folder of page files to serve, or none.
    TestBridgeServer(Bridge& bridge, std::string token, std::optional<std::filesystem::path> root,
                     TestBridgeLimits limits = {});
    ~TestBridgeServer();
    TestBridgeServer(const TestBridgeServer&) = delete;
    TestBridgeServer& operator=(const TestBridgeServer&) = delete;

    // Binds 127.0.0.1 on `port` (0: any free port) and starts serving.
    Result<uint16_t> start(uint16_t port = 0);
    void stop();

    uint16_t port() const { return listener_.port(); }
    std::string base_url() const;
    // The listener's counters, for tests.
    const net::Listener& listener() const { return listener_; }

    // Delivers an app-wide event to the subscribed pages; from any thread.
    void emit(const std::string& event, const Json& payload);

  private:
    struct Answer {
        int status = 200;
        std::string content_type = "application/json";
        std::string body;
    };

    void serve(net::Connection& conn);
    void stream_events(net::Connection& conn);
    // Holds events_mu_.
    void wake_streams();
    Answer route(const net::HttpRequest& request);
    Answer invoke(const std::string& body);
    Answer emit_from_page(const std::string& body);
    Answer static_file(const std::string& target);

    Bridge& bridge_;
    std::string token_;
    std::optional<std::filesystem::path> root_;
    TestBridgeLimits limits_;
    net::Listener listener_;
    bool stopping_ = false;  // guarded by events_mu_
    // Synchronous commands run one at a time, as on the shell's main thread.
    std::mutex command_mu_;
    // Event deliveries waiting for the streams; each stream keeps its own cursor.
    std::mutex events_mu_;
    // One per open stream, signalled on every event and on the stop.
    std::set<platform::WakeEvent*> stream_wakers_;
    std::deque<std::string> events_;
    uint64_t events_sent_ = 0;  // sequence number of events_.front()
};

}  // namespace quorvel::shell
