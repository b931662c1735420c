// A small real HTTP/1.1 server on 127.0.0.1 and a free port, for tests of
// code that fetches over the network. Serves fixed answers by path, one
// request per connection, and counts the requests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/listener.h"

namespace quorvel::test {

enum class BodyFraming {
    ContentLength,   // "Content-Length" announces the body
    Chunked,         // "Transfer-Encoding: chunked", no length announced
    CloseDelimited,  // no length at all: the body ends when the connection closes
};

struct HttpResponse {
    int status = 200;
    // Sent one after another, each with its own write; the body is their concatenation.
    std::vector<std::string> pieces;
    BodyFraming framing = BodyFraming::ContentLength;
    // Announce this length instead of the real one (a stream that breaks off).
    std::optional<uint64_t> announced_length;
    std::vector<std::pair<std::string, std::string>> headers;
    // Called before each piece after the first, with its index; may wait (bounded!).
    std::function<void(size_t piece)> before_piece;
    // After the pieces, keep the connection open and silent until the server stops.
    bool stall = false;

    static HttpResponse body(std::string text, int status = 200) {
        HttpResponse r;
        r.status = status;
        r.pieces.push_back(std::move(text));
        return r;
    }
};

class HttpServer {
  public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string url(std::string_view path) const;

    // Answers GET `path` with `response` from now on; other paths get 404.
    void serve(const std::string& path, HttpResponse response);
    // Requests seen for `path` so far.
    int requests(const std::string& path) const;

  private:
    void handle(net::Connection& conn);

    uint16_t port_ = 0;
    mutable std::mutex mu_;
    bool stopping_ = false;
    std::condition_variable stop_cv_;
    std::map<std::string, HttpResponse> routes_;
    std::map<std::string, int> counts_;
    net::Listener listener_;
};

}  // namespace quorvel::test
