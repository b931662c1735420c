#include "services/block_page_server/server.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/domain.h"
#include "common/json.h"
#include "common/log.h"
#include "common/text.h"
#include "net/check_chain.h"
#include "net/loopback_checks.h"
#include "platform/loopback_peer.h"
#include "platform/socket.h"
#include "platform/this_process.h"
#include "services/block_page_server/block_reason.h"
#include "services/block_page_server/replies.h"

namespace quorvel::services {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kServiceName = "quorvel-block-page";
// How often a waiting stream looks for a notice when it has no descriptor to
// sleep on.
constexpr milliseconds kWakeCheck{100};

auto logger() {
    return log::get("block_page_server");
}

Json failure(std::string_view error) {
    return Json{{"error", error}, {"ok", false}};
}

// A site longer than any host name names nothing on the blocklist.
constexpr size_t kMaxUnblockSiteBytes = 253;

bool is_api_path(std::string_view path) {
    return path == "/api/info" || path == "/api/events" || path == "/api/blocklist" ||
           path == "/api/extension/heartbeat";
}

// What the extension interface's checks see: the request, whose connection
// it came on, the link's key and this server's port and, for an unblock, the
// stored blocklist (read once per unblock), since the block page served under
// a blocked name may ask too.
struct ApiAsk {
    const BlockPageRequest& request;
    const domain::ExtensionLink& link;
    uint16_t port = 0;
    // Whose connections are answered (none: everyone's), and whose this is.
    std::optional<uint32_t> api_uid;
    std::optional<uint32_t> peer_uid;
    const Result<std::vector<std::string>>* stored = nullptr;
};

// Answered 403 with `error`; `log` says why in the warning (never with the key).
struct Refusal {
    std::string error;
    std::string log;
    // The heartbeat of an extension whose browser has no native host: refused
    // each minute by design, so noted as an unverified link and logged at debug.
    bool unverified_link = false;
};

enum class KeySent { None, Right, Wrong };

KeySent key_sent(const ApiAsk& ask) {
    if (!ask.request.key) return KeySent::None;
    return ask.link.is_key(*ask.request.key) ? KeySent::Right : KeySent::Wrong;
}

Refusal wrong_key(const ApiAsk& ask) {
    return Refusal{"wrong key", fmt::format("refused {} with a wrong key", ask.request.path)};
}

bool is_linked_read(std::string_view path) {
    return path == "/api/blocklist" || path == "/api/events";
}

// An extension's own fetch without the key: its browser has no native host to
// hand the key over, and finds the port through /api/info. With access to the
// address an extension's fetch carries no Origin; a page's fetch always does,
// and only a fetch no page started is "none" or the extension's "same-origin".
bool is_keyless_extension_read(const BlockPageRequest& request) {
    if (to_lower_ascii(request.fetch_mode) != "cors") return false;
    if (is_extension_origin(request.origin)) return true;
    std::string site = to_lower_ascii(request.fetch_site);
    return trim_unicode(request.origin).empty() && (site == "none" || site == "same-origin");
}

// Only a request for this machine's own name reads the extension interface:
// a rebound name's page sends its own name as the Host.
std::optional<Refusal> host_names_this_machine(const ApiAsk& ask) {
    if (host_is_loopback(ask.request.host)) return std::nullopt;
    return Refusal{"host not allowed",
                   fmt::format("refused {} for host {:?}", ask.request.path, ask.request.host)};
}

// Whether a connection of `peer_uid` is the user's own: every connection is
// when the server answers everyone's.
bool is_the_users(std::optional<uint32_t> api_uid, std::optional<uint32_t> peer_uid) {
    return !api_uid || peer_uid == api_uid;
}

// Another user on this machine reaches 127.0.0.1 as well.
std::optional<Refusal> connection_is_the_users(const ApiAsk& ask) {
    if (is_the_users(ask.api_uid, ask.peer_uid)) return std::nullopt;
    return Refusal{"connection not allowed",
                   ask.peer_uid
                       ? fmt::format("refused {} from uid {}", ask.request.path, *ask.peer_uid)
                       : fmt::format("refused {}: whose connection it is could not be told",
                                     ask.request.path)};
}

// Any page could otherwise make the program believe the extension runs.
std::optional<Refusal> heartbeat_from_extension(const ApiAsk& ask) {
    const BlockPageRequest& r = ask.request;
    if (r.path != "/api/extension/heartbeat" || is_extension_request(r)) return std::nullopt;
    return Refusal{is_allowed_origin(r.origin) ? "a page's own load cannot send the heartbeat"
                                               : "origin not allowed",
                   fmt::format("rejected a heartbeat from origin {:?} (fetch mode {:?})", r.origin,
                               r.fetch_mode)};
}

std::optional<Refusal> heartbeat_has_the_key(const ApiAsk& ask) {
    if (ask.request.path != "/api/extension/heartbeat") return std::nullopt;
    KeySent key = key_sent(ask);
    if (key == KeySent::Right) return std::nullopt;
    if (key == KeySent::Wrong) return wrong_key(ask);
    return Refusal{"key required", "refused a heartbeat without the key",
                   is_keyless_extension_read(ask.request)};
}

std::optional<Refusal> read_has_the_key_or_is_an_extensions(const ApiAsk& ask) {
    const BlockPageRequest& r = ask.request;
    if (!is_linked_read(r.path)) return std::nullopt;
    KeySent key = key_sent(ask);
    if (key == KeySent::Right) return std::nullopt;
    if (key == KeySent::Wrong) return wrong_key(ask);
    if (is_keyless_extension_read(r)) return std::nullopt;
    return Refusal{"key required",
                   fmt::format("refused {} without a key from origin {:?} (fetch mode {:?})",
                               r.path, r.origin, r.fetch_mode)};
}

// The block page served under a blocked name (the hosts file sends that name
// here) posts from that name; everything else must name this machine.
bool from_block_page_under_blocked_name(const ApiAsk& ask) {
    return !host_is_loopback(ask.request.host) && ask.stored != nullptr && *ask.stored &&
           is_block_page_under_blocked_name(ask.request, **ask.stored);
}

std::optional<Refusal> unblock_host_allowed(const ApiAsk& ask) {
    if (host_is_loopback(ask.request.host) || from_block_page_under_blocked_name(ask)) {
        return std::nullopt;
    }
    return Refusal{"host not allowed",
                   fmt::format("rejected an unblock request for host {:?}", ask.request.host)};
}

// The block page this server served posts from one of its own origins (or
// from the blocked name); the extension sends the key instead. A page served
// on any other loopback port is someone else's.
std::optional<Refusal> unblock_from_block_page_or_key(const ApiAsk& ask) {
    KeySent key = key_sent(ask);
    if (key == KeySent::Right) return std::nullopt;
    if (key == KeySent::Wrong) return wrong_key(ask);
    const std::string& origin = ask.request.origin;
    auto own = net::own_origins(ask.port);
    if (from_block_page_under_blocked_name(ask) ||
        std::find(own.begin(), own.end(), origin) != own.end()) {
        return std::nullopt;
    }
    return Refusal{"origin not allowed",
                   fmt::format("rejected an unblock request from origin {:?}", origin)};
}

// The heartbeat's query may say which tab is active: "site", its host, and
// "focused", "1" while a window of the extension's browser has focus. A
// heartbeat without "focused" says nothing of tabs.
void record_extension_tab(domain::ExtensionHeartbeat& heartbeat, const BlockPageRequest& request) {
    auto focused = query_value(request.target, "focused");
    if (!focused) return;
    domain::ExtensionTab tab;
    tab.browser = extension_browser(request);
    std::string origin = to_lower_ascii(trim_unicode(request.origin));
    tab.reporter = origin.empty() ? request.user_agent : origin;
    tab.focused = *focused == "1" || *focused == "true";
    // A host name and nothing else: never a path, a query or a user.
    auto site = query_value(request.target, "site").value_or("");
    bool host_only = !site.empty() && site.size() <= kMaxUnblockSiteBytes &&
                     std::all_of(site.begin(), site.end(), [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '.' || c == '-';
                     });
    if (host_only) tab.site = to_lower_ascii(site);
    tab.at = SteadyClock::now();
    heartbeat.record_tab(std::move(tab));
}

// The heartbeat's "access": "0" while the extension may not reach the sites
// it must redirect (Firefox grants that only when the user agrees), "1" once it may.
void record_extension_access(domain::ExtensionLink& link, const BlockPageRequest& request) {
    auto access = query_value(request.target, "access");
    auto browser = extension_browser(request);
    if (!access || !browser || (*access != "0" && *access != "1")) return;
    link.note_access(*browser, *access == "1");
}

using ApiCheck = net::RequestCheck<ApiAsk, Refusal>;

// GET /api/*, in order; the first refusal is the answer. What a request may
// hold at all (its size, its deadline) is the reading's part.
constexpr std::array<ApiCheck, 5> kApiReadChecks = {{
    {"the Host names this machine", host_names_this_machine},
    {"the connection is the user's own", connection_is_the_users},
    {"a heartbeat comes from the extension", heartbeat_from_extension},
    {"a heartbeat carries the key", heartbeat_has_the_key},
    {"a blocklist or change read carries the key, or is an extension's fetch",
     read_has_the_key_or_is_an_extensions},
}};

// POST /api/unblock, in order, before its body is looked at.
constexpr std::array<ApiCheck, 3> kUnblockChecks = {{
    {"the Host names this machine or the blocked name", unblock_host_allowed},
    {"the connection is the user's own", connection_is_the_users},
    {"the block page asks, or the key comes with it", unblock_from_block_page_or_key},
}};

// Refusals come as fast as anyone cares to ask: logged once an interval per
// reason (`kind`), the line counting the rest.
void warn_refused(LogThrottle& log, std::string_view kind, std::string_view message) {
    if (auto line = log.line(kind, message, SteadyClock::now())) {
        logger()->warn("[block_page_server] {}", *line);
    }
}

Result<void> refuse(net::Connection& conn, const Refusal& refusal, LogThrottle& log) {
    if (refusal.unverified_link) {
        logger()->debug("[block_page_server] {}", refusal.log);
    } else {
        warn_refused(log, refusal.error, refusal.log);
    }
    return conn.write_all(format_json_response(403, failure(refusal.error)));
}

}  // namespace

std::optional<uint32_t> default_api_uid() {
    uint32_t uid = platform::own_user_id();
    if (uid == 0) return std::nullopt;
    return uid;
}

BlockPageServer::BlockPageServer(BlockPageServerDeps deps, BlockPageServerOptions options)
    : deps_(std::move(deps)), options_(options), refusal_log_(options.refusal_log_interval) {
    locks_watch_ =
        deps_.db->notices().subscribe(db::Change::Settings | db::Change::Blocklist,
                                      [this](db::Changes) { locks_changes_.fetch_add(1); });
}

BlockPageServer::~BlockPageServer() {
    stop();
}

uint64_t BlockPageServer::refused_connections() const {
    return listener_ ? listener_->refused_connections() : 0;
}

size_t BlockPageServer::open_streams() const {
    return listener_ ? listener_->open_streams() : 0;
}

Result<void> BlockPageServer::start() {
    std::lock_guard lock(start_mu_);
    if (port_.load() != 0) return {};
    net::ListenerOptions listener_options;
    listener_options.thread_name = "quorvel-block-page";
    listener_options.connection_thread_name = "quorvel-block-page-conn";
    listener_options.max_connections = options_.max_connections;
    listener_options.read_timeout = options_.io_timeout;
    listener_options.write_timeout = options_.io_timeout;
    listener_options.head_timeout = options_.head_deadline;
    listener_options.body_timeout = options_.body_deadline;
    listener_options.slow_after = options_.slow_after;
    listener_options.max_streams = options_.max_streams;
    // A browser loading many blocked pages at once waits its turn, as it would
    // behind any busy server, rather than show a 503.
    listener_options.queue_at_cap = true;
    auto listener = std::make_unique<net::Listener>(listener_options);

    auto bound = bind_port(*listener);
    if (!bound) return std::move(bound).error();
    logger()->info("[block_page_server] listening on 127.0.0.1:{}", *bound);
    auto started = listener->start([this](net::Connection& conn) { serve(conn); });
    if (!started) return AppError::io(fmt::format("spawn failed: {}", started.error().message()));
    listener_ = std::move(listener);
    port_.store(*bound);
    return {};
}

Result<uint16_t> BlockPageServer::bind_port(net::Listener& listener) {
    for (uint16_t port : {options_.port, options_.fallback_port}) {
        auto bound = listener.bind(port);
        if (bound) return bound;
        logger()->warn("[block_page_server] could not bind to 127.0.0.1:{}: {}", port,
                       bound.error().message());
    }
    if (!options_.free_port_last) {
        return AppError::io(
            fmt::format("could not bind to 127.0.0.1:{} or 127.0.0.1:{} \u2014 both are taken "
                        "or not allowed (ports below 1024 need root or "
                        "CAP_NET_BIND_SERVICE); the block page is not served",
                        options_.port, options_.fallback_port));
    }
    auto bound = listener.bind(0);
    if (!bound) {
        return AppError::io(fmt::format(
            "could not bind to 127.0.0.1:{}, 127.0.0.1:{} or a free loopback port ({}); the "
            "block page is not served",
            options_.port, options_.fallback_port, bound.error().message()));
    }
    logger()->info(
        "[block_page_server] ports {} and {} are taken; serving on a free port, which the "
        "extension learns from its native host",
        options_.port, options_.fallback_port);
    return bound;
}

std::optional<uint32_t> BlockPageServer::peer_uid(const net::Connection& conn) const {
    if (!options_.api_uid) return std::nullopt;
    return platform::loopback_peer_uid(conn.fd());
}

void BlockPageServer::stop() {
    std::lock_guard lock(start_mu_);
    if (!listener_) return;
    listener_->stop();
    listener_.reset();
    port_.store(0);
}

void BlockPageServer::serve(net::Connection& conn) {
    auto bytes = read_request(conn);
    if (!bytes) {
        logger()->debug("[block_page_server] conn error: {}", bytes.error().message());
        return;
    }
    if (!*bytes) return;  // the peer closed without asking anything
    auto written = route(conn, parse_block_page_request(**bytes));
    if (!written) logger()->debug("[block_page_server] conn error: {}", written.error().message());
}

Result<std::optional<std::string>> BlockPageServer::read_request(net::Connection& conn) {
    std::string buffer;
    buffer.reserve(16384);
    auto deadline = SteadyClock::now() + options_.request_deadline;
    bool head_whole = false;
    char chunk[kRequestReadChunk];
    while (true) {
        // Each wait up to the I/O timeout, all of them within the deadline
        // (and the head's, which the connection keeps).
        auto until = std::min(deadline, SteadyClock::now() + options_.io_timeout);
        QV_TRY(bool readable, conn.wait_for_request(until));
        if (!readable) {
            if (SteadyClock::now() >= deadline) {
                return AppError::io(fmt::format("the request did not arrive within {} ms",
                                                options_.request_deadline.count()));
            }
            return AppError::io("the peer sent nothing in time");
        }
        QV_TRY(size_t n, conn.read_some(chunk, sizeof chunk));
        if (n == 0) {
            if (buffer.empty()) return std::optional<std::string>();
            QV_CHECK(conn.request_received());  // answered as read so far
            return std::optional<std::string>(std::move(buffer));
        }
        buffer.append(chunk, n);
        if (request_complete(buffer)) {
            QV_CHECK(conn.request_received());
            return std::optional<std::string>(std::move(buffer));
        }
        if (!head_whole && find_head_end(buffer)) {
            head_whole = true;
            QV_CHECK(conn.head_received());
        }
    }
}

Result<void> BlockPageServer::route(net::Connection& conn, const BlockPageRequest& request) {
    if (request.method == "GET") {
        if (is_api_path(request.path)) return serve_api(conn, request);
        // The document goes out from where it is kept, around the site's script.
        const std::string site = block_page_site(request);
        // Without the locks the page still shows, with the unblock buttons: the unblock
        // checks again.
        BlockPageState state;
        if (auto locks = site_locks()) state = block_page_state(*locks, site, unix_now_ms());
        // The session and the locks are the user's own business: anyone else
        // gets the plain page. Whose connection it is is asked only when there
        // is something to keep from them, as it costs a round trip to the system.
        if (!state.empty() && !is_the_users(options_.api_uid, peer_uid(conn))) state = {};
        BlockPageParts page =
            block_page_parts(deps_.document, site, state, block_page_return(request, site));
        std::string head = format_response_head(200, "text/html; charset=utf-8", page.size());
        return conn.write_all({head, page.before, page.script, page.after});
    }
    if (request.method == "OPTIONS") {
        return conn.write_all(format_preflight(echoable_origin(request.origin)));
    }
    if (request.method == "POST" && request.path == "/api/unblock") {
        return serve_unblock(conn, request);
    }
    return conn.write_all(format_method_not_allowed());
}

Result<void> BlockPageServer::serve_api(net::Connection& conn, const BlockPageRequest& request) {
    ApiAsk ask{request, *deps_.link, port(), options_.api_uid, peer_uid(conn)};
    if (auto refused = net::first_refusal(kApiReadChecks, ask)) {
        if (refused->unverified_link) deps_.link->note_unverified(unix_ms_now());
        return refuse(conn, *refused, refusal_log_);
    }
    if (key_sent(ask) == KeySent::Right) {
        deps_.link->note_verified(unix_ms_now());
    } else if (is_linked_read(request.path)) {
        deps_.link->note_unverified(unix_ms_now());
    }
    auto origin = echoable_origin(request.origin);
    if (request.path == "/api/info") {
        Json info{{"port", port()}, {"service", kServiceName}, {"version", deps_.version}};
        return conn.write_all(format_api_json_response(info, origin));
    }
    if (request.path == "/api/blocklist") return serve_blocklist(conn, request);
    if (request.path == "/api/extension/heartbeat") {
        deps_.heartbeat.record(unix_ms_now());
        record_extension_tab(deps_.heartbeat, request);
        record_extension_access(*deps_.link, request);
        return conn.write_all(format_api_json_response(Json{{"ok", true}}, origin));
    }
    return serve_event_stream(conn);
}

std::shared_ptr<const std::string> BlockPageServer::blocklist_domains_json() {
    // Held across the read so that a change reads the table once, not once per
    // waiting request; the database lock is taken inside, never the other way round.
    std::lock_guard lock(blocklist_mu_);
    uint64_t generation = deps_.subscribers.stored_list_generation();
    if (blocklist_domains_ && blocklist_generation_ == generation) return blocklist_domains_;
    auto stored = domain::blocklist_in_force(deps_.db);
    if (!stored) {
        logger()->error("[block_page_server] blocklist read failed: {}", stored.error().display());
        return std::make_shared<const std::string>("[]");  // read again next time
    }
    Json domains = Json::array();
    for (auto& domain : *stored) domains.push_back(std::move(domain));
    blocklist_domains_ = std::make_shared<const std::string>(dump_json(domains));
    blocklist_generation_ = generation;
    return blocklist_domains_;
}

std::shared_ptr<const domain::SiteLocks> BlockPageServer::site_locks() {
    // As the list above: one read per change, the database lock taken inside this one.
    std::lock_guard lock(locks_mu_);
    uint64_t changes = locks_changes_.load();
    if (site_locks_ && locks_read_at_ == changes) return site_locks_;
    auto read = [&] {
        auto guard = deps_.db->lock();
        return domain::read_site_locks(*guard);
    }();
    if (!read) {
        logger()->warn("[block_page_server] could not read the locks: {}", read.error().display());
        return nullptr;
    }
    site_locks_ = std::make_shared<const domain::SiteLocks>(std::move(*read));
    locks_read_at_ = changes;
    return site_locks_;
}

Result<void> BlockPageServer::serve_blocklist(net::Connection& conn,
                                              const BlockPageRequest& request) {
    uint16_t port = this->port();
    auto domains = blocklist_domains_json();
    // Unblocks end with time, so they are listed afresh for every answer.
    Json unblocks = Json::array();
    for (const auto& [domain, until] : deps_.unblocks.in_force(unix_seconds_now())) {
        unblocks.push_back(Json{{"domain", domain}, {"until", until}});
    }
    // The text of {"domains", "port", "unblocks"} as one object, keys in this
    // order; the shared domains text is sent as it is, not copied per answer.
    constexpr std::string_view kOpen = R"({"domains":)";
    std::string rest = fmt::format(R"(,"port":{},"unblocks":{}}})", port, dump_json(unblocks));
    size_t size = kOpen.size() + domains->size() + rest.size();
    std::string head = format_api_json_head(size, echoable_origin(request.origin));
    return conn.write_all({head, kOpen, *domains, rest});
}

Result<void> BlockPageServer::serve_event_stream(net::Connection& conn) {
    if (!conn.take_stream_place()) {
        logger()->warn("[block_page_server] {} change streams are open; refusing another",
                       options_.max_streams);
        return conn.write_all(format_response(503, "text/plain", "503"));
    }
    return stream_events(conn);
}

Result<void> BlockPageServer::stream_events(net::Connection& conn) {
    conn.set_timeouts(milliseconds(0), options_.stream_write_timeout);
    QV_CHECK(conn.write_all(event_stream_head()));
    auto subscription = deps_.subscribers.subscribe();
    // A failure here shows at the next write, which ends the stream.
    (void)conn.write_all(kConnectedEvent);
    auto quiet_since = SteadyClock::now();
    // A closed client is noticed while waiting, not at the next write (which
    // the keep-alive would make only after a quiet spell), so its place frees at once.
    while (!conn.stopping() && !conn.peer_closed()) {
        auto quiet = SteadyClock::now() - quiet_since;
        auto left = std::chrono::ceil<milliseconds>(options_.keep_alive_after - quiet);
        if (left.count() <= 0) {
            if (!conn.write_all(kKeepAliveComment)) break;
            quiet_since = SteadyClock::now();
            continue;
        }
        if (subscription.receiver.try_receive()) {
            if (!conn.write_all(kChangedEvent)) break;
            quiet_since = SteadyClock::now();
            continue;
        }
        // Asleep until a notice, the client's close, the listener's stop (it
        // shuts the socket down) or the keep-alive; without a notice descriptor,
        // a look every kWakeCheck.
        int wake = subscription.receiver.wake_fd();
        auto wait = wake >= 0 ? left : std::min(left, kWakeCheck);
        if (platform::wait_for_close_or_wake(conn.fd(), wake, wait) ==
            platform::StreamWait::Failed) {
            break;
        }
    }
    deps_.subscribers.unsubscribe(subscription.id);
    return {};
}

bool BlockPageServer::take_unblock_slot() {
    std::lock_guard lock(unblocks_mu_);
    auto now = SteadyClock::now();
    while (!recent_unblocks_.empty() && now - recent_unblocks_.front() >= std::chrono::minutes(1)) {
        recent_unblocks_.pop_front();
    }
    if (recent_unblocks_.size() >= options_.max_unblocks_per_minute) return false;
    recent_unblocks_.push_back(now);
    return true;
}

Result<void> BlockPageServer::serve_unblock(net::Connection& conn,
                                            const BlockPageRequest& request) {
    // Read once: it decides whose page may ask, and what may be lifted.
    auto stored = domain::blocklist_in_force(deps_.db);
    ApiAsk ask{request, *deps_.link, port(), options_.api_uid, peer_uid(conn), &stored};
    if (auto refused = net::first_refusal(kUnblockChecks, ask)) {
        return refuse(conn, *refused, refusal_log_);
    }
    if (key_sent(ask) == KeySent::Right) deps_.link->note_verified(unix_ms_now());

    Json body = parse_json_bounded(request.body).value_or(Json::object());
    if (!body.is_object()) body = Json::object();
    std::string site;
    if (auto it = body.find("site"); it != body.end() && it->is_string()) {
        site = std::string(trim_unicode(it->get_ref<const std::string&>()));
    }
    uint64_t duration = 5;
    if (auto it = body.find("duration"); it != body.end() && it->is_number_unsigned()) {
        duration = it->get<uint64_t>();
    }
    if (site.empty()) {
        return conn.write_all(format_json_response(400, failure("missing or empty `site` field")));
    }
    if (duration < 1 || duration > 120) {
        return conn.write_all(
            format_json_response(400, failure("duration must be 1..=120 minutes")));
    }

    if (site.size() > kMaxUnblockSiteBytes) {
        return conn.write_all(format_json_response(
            400, failure(fmt::format("`site` is longer than {} bytes", kMaxUnblockSiteBytes))));
    }

    // Only a stored block can be lifted: the one the page names, with or
    // without its "www.", whatever the letter case.
    if (!stored) {
        logger()->error("[block_page_server] unblock failed: {}", stored.error().display());
        return conn.write_all(format_json_response(500, failure(stored.error().display())));
    }
    std::vector<std::string> lifted;
    for (const auto& domain : *stored) {
        if (bare_site(domain) == bare_site(site)) lifted.push_back(domain);
    }
    // A locked site stays blocked, whether the user's list or the session holds it.
    if (auto unlocked = domain::check_site_not_locked(deps_.db, site, "unblocked", unix_now_ms());
        !unlocked) {
        if (unlocked.error().kind() == AppError::Kind::PermissionDenied) {
            logger()->info("[block_page_server] refused an unblock of {}: locked", site);
            return conn.write_all(format_json_response(403, failure(unlocked.error().message())));
        }
        logger()->error("[block_page_server] unblock failed: {}", unlocked.error().display());
        return conn.write_all(format_json_response(500, failure(unlocked.error().display())));
    }
    if (lifted.empty()) {
        return conn.write_all(
            format_json_response(404, failure(fmt::format("{} is not on the blocklist", site))));
    }
    if (!take_unblock_slot()) {
        constexpr std::string_view kTooMany = "too many unblocks; try again in a minute";
        warn_refused(refusal_log_, kTooMany,
                     fmt::format("refused an unblock of {}: {} unblocks in the last minute", site,
                                 options_.max_unblocks_per_minute));
        return conn.write_all(format_json_response(429, failure(kTooMany)));
    }

    Result<uint64_t> until = AppError::io("the website blocker is not available");
    for (const auto& domain : lifted) {
        if (!deps_.blocker) break;
        until = deps_.blocker->unblock_temporarily(domain, static_cast<int64_t>(duration));
        if (!until) break;
    }
    if (!until) {
        logger()->error("[block_page_server] unblock failed: {}", until.error().display());
        return conn.write_all(format_json_response(500, failure(until.error().display())));
    }
    logger()->info("[block_page_server] unblock {} for {}min", site, duration);
    // Recorded once more (the blocker did so already) so the extension hears
    // of it a third time; the blocker's end time keeps its re-block timer's
    // entry in step.
    for (const auto& domain : lifted) deps_.unblocks.add_temporary_unblock(domain, *until);
    Json result{{"duration", duration}, {"ok", true}, {"site", site}, {"until", *until}};
    return conn.write_all(format_json_response(200, result));
}

}  // namespace quorvel::services
