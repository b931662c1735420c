// Reading the block-page server's requests: where a request ends, what its
// head says, and which origins and hosts the extension interface answers.
// Pure functions over the bytes read, so every rule is tested without a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/browser_extension/browser_family.h"

namespace quorvel::services {

// Reads take at most this much; a request is processed as read so far once
// it holds more than the cap, so none takes more than cap + chunk bytes.
inline constexpr size_t kRequestReadChunk = 8192;
inline constexpr size_t kRequestCap = 65536;

struct BlockPageRequest {
    std::string text;    // every byte read, as UTF-8 (invalid bytes become U+FFFD)
    std::string method;  // empty when the request line has none
    std::string target;  // "/" when the request line has none
    std::string path;    // the target before its first '?'
    std::string host;    // the Host value without its port; empty without one
    std::string origin;  // the Origin value; empty without one
    // The Host value with its port, as sent; empty without one.
    std::string authority;
    // The Sec-Fetch-Mode value ("cors", "no-cors", "navigate"...); empty without one.
    std::string fetch_mode;
    // Sec-Fetch-Site: "none" for a fetch no page started (an extension's own).
    std::string fetch_site;
    // The User-Agent value; empty without one.
    std::string user_agent;
    // The extension's key header as sent; none without one.
    std::optional<std::string> key;
    // Everything after the first CR LF CR LF; empty without one.
    std::string body;
};

// The length of the head with its blank line (just past the first CR LF CR
// LF), or none while the blank line has not arrived.
std::optional<size_t> find_head_end(std::string_view buffer);

// The first Content-Length line of `head` decides: an optional '+' and
// decimal digits; anything else, an overflow or no such line gives 0.
uint64_t content_length_of(std::string_view head);

// True once `buffer` holds the whole request, or more than the cap.
bool request_complete(std::string_view buffer);

// The request in `bytes`. Header lines are read from the head only (up to the
// blank line, or everything when none came): a body can never pose as a header.
BlockPageRequest parse_block_page_request(std::string_view bytes);

// The value of the first `name:` line of `head` (ASCII letter case ignored),
// trimmed; empty when there is none.
std::string header_value(std::string_view head, std::string_view name);
// The same, none when there is no such line.
std::optional<std::string> find_header(std::string_view head, std::string_view name);

// The value of the first `name=value` pair of the target's query, as sent (no
// percent-decoding); none when no pair has that name.
std::optional<std::string_view> query_value(std::string_view target, std::string_view name);

// The extension interface's origins: none, "chrome-extension://...",
// "moz-extension://...", and the plain-http loopback names with any port.
// Letter case is ignored.
bool is_allowed_origin(std::string_view origin);

// True when the Origin is an extension's: "chrome-extension://..." or
// "moz-extension://..." (letter case ignored).
bool is_extension_origin(std::string_view origin);

// True when the request may be the extension's own: its origin is allowed
// (or absent) and the browser did not mark it as a page's plain load. An
// <img>, a <script> or a link of any web page carries no Origin, but browsers
// send "Sec-Fetch-Mode: no-cors" or "navigate" with it; an extension's fetch()
// is "cors". A client that sends neither header (no browser) passes.
bool is_extension_request(const BlockPageRequest& request);

// Which engine an extension's request comes from: its origin's scheme, else
// its User-Agent (Firefox's extensions may leave the Origin out).
std::optional<domain::BrowserFamily> extension_browser(const BlockPageRequest& request);

// The origin a reply may name in Access-Control-Allow-Origin: an allowed one
// that is also a well-formed scheme://host[:port], as sent; none otherwise.
std::optional<std::string> echoable_origin(std::string_view origin);

// True when the request names this machine: 127.0.0.1 or localhost.
bool host_is_loopback(std::string_view host);

// True when the unblock comes from the block page served under a blocked
// name: the Host is one of `blocked_domains` and the Origin is that same
// name over plain http.
bool is_block_page_under_blocked_name(const BlockPageRequest& request,
                                      const std::vector<std::string>& blocked_domains);

// The blocked site the page names: the query's "site" as sent (trimmed), else
// the Host in small letters without a leading "www."; at most 200 characters.
std::string block_page_site(const BlockPageRequest& request);

// The address the visitor asked for, for the page to return to once the site
// is unblocked: the extension's redirect names it as the query's last pair,
// "from=" and the address as it was (not percent-encoded); a request that
// reached this server under the blocked name itself asked for its own target,
// over http. Only an http or https address on `site` (that name, with or
// without "www.", or a name under it) is answered; empty otherwise.
std::string block_page_return(const BlockPageRequest& request, std::string_view site);

// Whether `address` is one the block page may send the tab to after
// unblocking `site`: printable ASCII, http or https as a browser reads it, and
// its host `site` or a name under it.
bool is_return_on_site(std::string_view address, std::string_view site);

// Why the site is blocked beyond the stored list, as the page words it: the
// focus session's line, and the lock's (a locked site offers no unblock).
// Empty texts say nothing.
struct BlockPageState {
    std::string focus;
    std::string lock;
    bool empty() const { return focus.empty() && lock.empty(); }
};

// The page with a script element setting window.__QUORVEL_SITE__ to `site`
// (and, when `state` says anything, window.__QUORVEL_BLOCK__ to it, and
// window.__QUORVEL_RETURN__ to a non-empty `return_to`), inserted before the
// first "</head>" (else "<body", else at the start).
std::string fill_block_page(std::string_view document, std::string_view site,
                            const BlockPageState& state = {}, std::string_view return_to = {});

// The same page in three parts, the document's own bytes not copied: what
// comes before the script, the script, and the rest.
struct BlockPageParts {
    std::string_view before;
    std::string script;
    std::string_view after;
    size_t size() const { return before.size() + script.size() + after.size(); }
};
BlockPageParts block_page_parts(std::string_view document, std::string_view site,
                                const BlockPageState& state = {}, std::string_view return_to = {});

}  // namespace quorvel::services
