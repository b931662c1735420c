// The block-page server: a loopback HTTP/1.1 server that shows the block page
// in place of a blocked website and answers the companion browser extension
// (service information, the blocklist with its temporary unblocks, a change
// stream, a heartbeat) and the block page's unblock button.
//
// One request per connection, each on a worker of the listener; only the change stream
// keeps its connection. The extension interface answers only requests that
// name this machine (see `serve_api`), so a page that rebinds its own name to
// 127.0.0.1 reads nothing and unblocks nothing; and only the user's own
// connections, so another user on the machine reads nothing either, nor hears
// from the block page of the user's focus session or locks. Beyond
// discovery (/api/info), the extension proves itself with the link's key;
// without a native host it may still read the blocklist from an extension's
// page, noted as an unverified link.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/database.h"
#include "domain/blocklist/blocklist_subscribers.h"
#include "domain/blocklist/temporary_unblocks.h"
#include "domain/browser_extension/heartbeat.h"
#include "domain/browser_extension/link.h"
#include "domain/focus_block/focus_block.h"
#include "domain/website_blocker/website_blocker.h"
#include "net/listener.h"
#include "services/block_page_server/log_throttle.h"
#include "services/block_page_server/request.h"
#include "services/service.h"

namespace quorvel::services {

// The block page as stored in the program.
std::string_view block_page_document();

// This process's user, or none when it is root: a program run as root serves
// the machine's block page, to every user.
std::optional<uint32_t> default_api_uid();

struct BlockPageServerOptions {
    // The port browsers reach a blocked name on, and the one tried when it is taken.
    uint16_t port = 80;
    uint16_t fallback_port = 8732;
    // When both are taken, a free port the system picks; the extension learns
    // it from its native host.
    bool free_port_last = true;
    // The extension interface and the unblock answer only connections of this
    // user (found through the system's socket diagnostics); none: everyone's.
    std::optional<uint32_t> api_uid = default_api_uid();
    // Per read and per write.
    std::chrono::milliseconds io_timeout{2000};
    // A request must arrive whole within this, however slowly it trickles in.
    std::chrono::milliseconds request_deadline{10000};
    // Its head within this, then its body within `body_deadline` of the head.
    std::chrono::milliseconds head_deadline{2000};
    std::chrono::milliseconds body_deadline{2000};
    // One still sending its head this long after connecting, or its body this
    // long after its head, gives its place to a new connection when every
    // place is taken.
    std::chrono::milliseconds slow_after{200};
    // A change stream writes a comment after this long without an event.
    std::chrono::milliseconds keep_alive_after{15000};
    std::chrono::milliseconds stream_write_timeout{30000};
    // Beyond these, new connections wait in the listen queue for a place (and
    // are answered 503 once they waited there past `head_deadline`), and new
    // streams are answered 503. Streams have places of their own, apart from
    // the connections'.
    size_t max_connections = 64;
    size_t max_streams = 16;
    // Unblocks beyond this many in a minute are refused.
    size_t max_unblocks_per_minute = 10;
    // A refusal is logged at most this often per reason, with a count of the
    // others since: another user's program asking without end fills no disk.
    std::chrono::milliseconds refusal_log_interval{std::chrono::minutes(1)};
};

struct BlockPageServerDeps {
    db::DbHandle db;
    // Rewrites the hosts file for unblocks; null where it is not built (unblocks fail).
    std::shared_ptr<domain::WebsiteBlocker> blocker;
    // These three must outlive the server.
    domain::TemporaryUnblocks& unblocks;
    domain::BlocklistSubscribers& subscribers;
    domain::ExtensionHeartbeat& heartbeat;
    std::string version;
    std::string document = std::string(block_page_document());
    // The key the extension sends, and what the server saw of it.
    std::shared_ptr<domain::ExtensionLink> link = std::make_shared<domain::ExtensionLink>();
};

class BlockPageServer final : public ListeningService {
  public:
    explicit BlockPageServer(BlockPageServerDeps deps, BlockPageServerOptions options = {});
    ~BlockPageServer() override;

    std::string_view name() const override { return "block_page_server"; }
    // Binds the port, else the fallback port, else (when allowed) a free one,
    // and serves. The error names the ports tried when none could be bound.
    Result<void> start() override;
    // Ends the streams and joins every thread.
    void stop() override;
    uint16_t port() const override { return port_.load(); }

    size_t open_streams() const;
    uint64_t refused_connections() const;

  private:
    void serve(net::Connection& conn);
    // The request's bytes; none when the peer closed without sending any.
    Result<std::optional<std::string>> read_request(net::Connection& conn);
    Result<void> route(net::Connection& conn, const BlockPageRequest& request);
    // Binds the ports in their order; the port bound.
    Result<uint16_t> bind_port(net::Listener& listener);
    // Whose connection `conn` is, when that matters (api_uid is set).
    std::optional<uint32_t> peer_uid(const net::Connection& conn) const;
    Result<void> serve_api(net::Connection& conn, const BlockPageRequest& request);
    Result<void> serve_blocklist(net::Connection& conn, const BlockPageRequest& request);
    // The stored domains as a JSON array, read again only after the stored list changed.
    std::shared_ptr<const std::string> blocklist_domains_json();
    // What locks a site, read again only after a write to the settings or the blocklist
    // (the session and the timed blocks live there); null when it cannot be read.
    std::shared_ptr<const domain::SiteLocks> site_locks();
    Result<void> serve_event_stream(net::Connection& conn);
    Result<void> serve_unblock(net::Connection& conn, const BlockPageRequest& request);
    Result<void> stream_events(net::Connection& conn);
    // Takes one of the minute's unblocks; false when they are used up.
    bool take_unblock_slot();

    BlockPageServerDeps deps_;
    BlockPageServerOptions options_;
    std::mutex start_mu_;
    std::unique_ptr<net::Listener> listener_;
    std::atomic<uint16_t> port_{0};
    // The blocklist answer's domains, and the change generation they were read at.
    std::mutex blocklist_mu_;
    std::shared_ptr<const std::string> blocklist_domains_;
    uint64_t blocklist_generation_ = 0;
    std::mutex locks_mu_;
    std::shared_ptr<const domain::SiteLocks> site_locks_;
    std::atomic<uint64_t> locks_changes_{1};
    uint64_t locks_read_at_ = 0;
    db::ChangeSubscription locks_watch_;
    std::mutex unblocks_mu_;
    std::deque<std::chrono::steady_clock::time_point> recent_unblocks_;
    LogThrottle refusal_log_;
};

}  // namespace quorvel::services
