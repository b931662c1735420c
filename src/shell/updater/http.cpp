/*
 * Fetches over HTTP(S) through libcurl under a policy of allowed schemes, hosts and time bounds.
 * check_address parses the address with curl's own URL parser; fetch_text and download both run
 * through get, which checks the address again, sets up one easy handle and performs a single
 * transfer. During it, on_write passes body bytes to the caller's sink only after a 2xx status,
 * and on_progress aborts a package download that goes quiet. Afterwards get turns what the
 * callbacks recorded into one error, in a fixed order.
 */
#include "shell/updater/http.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/socket.h"

namespace quorvel::shell::updater {

namespace {

// curl_global_init must run once before any handle is made; call_once also covers two threads
// making their first request at the same moment.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Returns an owned copy and frees curl's buffer; none when the part is missing or cannot be read.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(u, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// The IPv6 loopback is matched in its bracketed form, as written in a URL.
bool is_loopback_host(const std::string& host) {
    return host == "localhost" || host == "[::1]" || platform::is_loopback_ipv4(host);
}

bool is_success(long status) {
    return status >= 200 && status < 300;
}

// One GET: the body goes to `sink` only once the status is known to be a success.
struct Transfer {
    const ChunkSink* sink = nullptr;
    CURL* curl = nullptr;
    // SIZE_MAX means no cap.
    size_t max_bytes = SIZE_MAX;
    size_t received = 0;
    // Nonzero once a chunk arrived under a non-2xx status; that status goes into the error
    // message.
    long refused_status = 0;
    bool too_large = false;
    // For the stall bound: when the last bytes (or the start) came.
    std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
    std::chrono::milliseconds stall{0};  // zero: no stall bound
    bool stalled = false;
    // A throwing sink must not unwind through the library's frames.
    std::exception_ptr sink_failure;
};

// The status is checked on every chunk, so an error page's body never reaches the sink. The size
// test subtracts rather than adds so it cannot overflow: with max 100, received 90 and n 20, 20 >
// 10 marks the reply too large.
size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status)) {
        t->refused_status = status;
        return CURL_WRITEFUNC_ERROR;
    }
    if (n > t->max_bytes - t->received) {
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->received += n;
    t->last_data = std::chrono::steady_clock::now();
    // Curl reports -1 when no length was announced, and that becomes none.
    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<uint64_t> announced;
    if (length >= 0) announced = static_cast<uint64_t>(length);
    try {
        (*t->sink)(std::string_view(data, n), announced);
    } catch (...) {
        // The exception is kept here and rethrown in get once curl_easy_perform has returned.
        t->sink_failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// Called by the library about once a second even while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // last_data starts when the Transfer is built, so a server that sends nothing from the start
    // also counts as stalled.
    if (t->stall.count() > 0 && std::chrono::steady_clock::now() - t->last_data > t->stall) {
        t->stalled = true;
        return 1;  // aborts the transfer
    }
    return 0;
}

enum class Kind { Description, Package };

Result<void> get(std::string_view url, const NetPolicy& policy, Kind kind, const ChunkSink& sink,
                 size_t max_bytes) {
    // Every request checks its address here, whichever public function started it.
    QV_CHECK(check_address(url, policy));
    global_init();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return AppError::internal("the network library could not be started");
    CURL* c = curl.get();
    // Copied so that curl gets a NUL-terminated string; a string_view need not end in one.
    std::string address(url);
    // Curl writes into this buffer during the transfer, so it must stay alive until perform
    // returns.
    char error_text[CURL_ERROR_SIZE] = {};
    Transfer t;
    t.sink = &sink;
    t.curl = c;
    t.max_bytes = max_bytes;
    const std::string& agent = policy.user_agent;

    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    // Stops curl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    // At the curl level this allows http to any host; the loopback limit comes from check_address.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, policy.allow_loopback_http ? "http,https" : "https");
    // Redirects may only lead to https, even from a loopback test server.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A proxy never stands between the program and a loopback address.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(policy.timeouts.connect.count()));
    // A description only has a bound on the whole request; a package also gets the stall bound
    // through the progress callback.
    if (kind == Kind::Description) {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(policy.timeouts.description.count()));
    } else {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(policy.timeouts.download.count()));
        t.stall = policy.timeouts.stall;
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
        // Without this, curl never calls the progress callback and the stall bound would never
        // apply.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    CURLcode code = curl_easy_perform(c);
    // The sink's own exception comes first, before any status or curl error.
    if (t.sink_failure) std::rethrow_exception(t.sink_failure);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    const char* what = kind == Kind::Description ? "the update endpoint" : "the package download";
    // Both cases are needed: a refused chunk makes perform fail, but a non-2xx reply with an empty
    // body never calls on_write and perform returns OK, for example 404 with no body.
    if (t.refused_status != 0 || (code == CURLE_OK && !is_success(status))) {
        return AppError::internal(fmt::format("{} answered with status {}", what,
                                              t.refused_status != 0 ? t.refused_status : status));
    }
    // Only fetch_text passes a finite cap, so only the description can exceed it.
    if (t.too_large) {
        return AppError::internal(
            fmt::format("the release description is larger than {} bytes", max_bytes));
    }
    if (t.stalled) {
        return AppError::internal(fmt::format("{} failed: nothing arrived for {} ms", what,
                                              policy.timeouts.stall.count()));
    }
    if (code != CURLE_OK) {
        // Curl's detailed text is preferred; the generic text for the code is used only when the
        // buffer stayed empty.
        const char* reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        return AppError::internal(fmt::format("{} failed: {}", what, reason));
    }
    return {};
}

}  // namespace

Result<void> check_address(std::string_view url, const NetPolicy& policy) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return AppError::internal("the network library could not be started");
    std::string text(url);
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return AppError::internal(fmt::format("\"{}\" is not a valid address", url));
    }
    auto scheme = url_part(u.get(), CURLUPART_SCHEME);
    auto host = url_part(u.get(), CURLUPART_HOST);
    if (!scheme || !host)
        return AppError::internal(fmt::format("\"{}\" is not a valid address", url));
    // https is accepted for any host.
    if (*scheme == "https") return {};
    if (*scheme == "http" && policy.allow_loopback_http && is_loopback_host(*host)) return {};
    return AppError::internal(fmt::format("\"{}\" is not an https address", url));
}

Result<std::string> fetch_text(std::string_view url, const NetPolicy& policy, size_t max_bytes) {
    std::string body;
    // Chunks are joined in order; the announced length is not used.
    ChunkSink sink = [&](std::string_view chunk, std::optional<uint64_t>) { body += chunk; };
    QV_CHECK(get(url, policy, Kind::Description, sink, max_bytes));
    return body;
}

Result<void> download(std::string_view url, const NetPolicy& policy, const ChunkSink& sink) {
    // No byte cap for packages; only the overall timeout and the stall bound limit them.
    return get(url, policy, Kind::Package, sink, SIZE_MAX);
}

}  // namespace quorvel::shell::updater
