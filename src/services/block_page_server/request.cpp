/*
 * Reads the raw bytes the block-page server receives. find_head_end and request_complete decide
 * when reading stops, and parse_block_page_request splits the head into fields. The origin and
 * host checks decide which requests the extension interface answers. The return helpers choose
 * where the page sends the tab after unblocking, and block_page_parts injects the page's data as a
 * script element. Header lines come only from the head, through for_each_line and split_once, and
 * the first matching line wins.
 */
#include "services/block_page_server/request.h"

#include <limits>

#include "common/domain.h"
#include "common/json.h"
#include "common/text.h"
#include "common/url.h"
#include "net/loopback_checks.h"
#include "platform/extension_link.h"

namespace quorvel::services {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr size_t kMaxSiteChars = 200;
// Longer return addresses are dropped for the site's front page.
constexpr size_t kMaxReturnBytes = 8192;

// Calls `line` with each line of `text` (split at LF, one CR before it
// dropped) until it answers true.
template <typename Line>
void for_each_line(std::string_view text, Line line) {
    // Example: "a\r\nb\r\n" calls line with "a", then "b", then "" for the empty rest; a final
    // line without LF keeps any trailing CR.
    while (true) {
        size_t lf = text.find('\n');
        std::string_view current = text.substr(0, lf);
        if (lf != std::string_view::npos && !current.empty() && current.back() == '\r') {
            current.remove_suffix(1);
        }
        if (line(current) || lf == std::string_view::npos) return;
        text.remove_prefix(lf + 1);
    }
}

// The text before `separator`, and after it; the whole text and nothing when absent.
std::pair<std::string_view, std::optional<std::string_view>> split_once(std::string_view text,
                                                                        char separator) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, at), text.substr(at + 1)};
}

std::string_view head_of(std::string_view text) {
    size_t end = text.find(kHeadEnd);
    return end == std::string_view::npos ? text : text.substr(0, end);
}

}  // namespace

std::optional<size_t> find_head_end(std::string_view buffer) {
    size_t at = buffer.find(kHeadEnd);
    // Example: "GET / HTTP/1.1\r\n\r\nxy" has the blank line at 14, so this returns 18 and the
    // body is "xy".
    if (at == std::string_view::npos) return std::nullopt;
    return at + kHeadEnd.size();
}

std::optional<std::string> find_header(std::string_view head, std::string_view name) {
    std::optional<std::string> value;
    for_each_line(head, [&](std::string_view line) {
        auto [line_name, rest] = split_once(line, ':');
        // Lines without ':' are skipped, and the name is compared untrimmed, so "Origin :" does
        // not match "origin".
        if (!rest || !equals_ignore_ascii_case(line_name, name)) return false;
        value = std::string(trim_unicode(*rest));
        return true;
    });
    return value;
}

std::string header_value(std::string_view head, std::string_view name) {
    return find_header(head, name).value_or("");
}

uint64_t content_length_of(std::string_view head) {
    std::optional<std::string_view> found;
    for_each_line(head, [&](std::string_view line) {
        auto [name, rest] = split_once(line, ':');
        if (!rest || !equals_ignore_ascii_case(name, "content-length")) return false;
        found = trim_unicode(*rest);
        return true;
    });
    // A missing line, like a bad value, counts as no body at all.
    if (!found) return 0;
    std::string_view digits = *found;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // The check comes before multiplying: value * 10 + digit fits only while value <= (max -
        // digit) / 10, so an overflowing length gives 0 rather than a wrapped number.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

bool request_complete(std::string_view buffer) {
    if (auto head_end = find_head_end(buffer)) {
        // Example: Content-Length 5 with 3 body bytes read is not complete yet.
        uint64_t length = content_length_of(buffer.substr(0, *head_end - kHeadEnd.size()));
        if (buffer.size() - *head_end >= length) return true;
    }
    // A head that never ends, or a body short of its length, is processed anyway once the buffer
    // passes kRequestCap.
    return buffer.size() > kRequestCap;
}

BlockPageRequest parse_block_page_request(std::string_view bytes) {
    BlockPageRequest request;
    // Invalid bytes are replaced first, and request.text is not changed again, so every view below
    // stays valid until return.
    request.text = to_valid_utf8(bytes);
    std::string_view text = request.text;
    std::string_view head = head_of(text);

    std::string_view request_line = text.substr(0, text.find('\n'));
    std::string_view method = first_word(request_line);
    // This arithmetic needs `method` to be a view into request_line, so that after_method starts
    // just past the method's last byte.
    std::string_view after_method = request_line.substr(
        static_cast<size_t>(method.data() + method.size() - request_line.data()));
    std::string_view target = first_word(after_method);
    request.method = std::string(method);
    request.target = target.empty() ? "/" : std::string(target);
    request.path = std::string(split_once(request.target, '?').first);

    request.origin = header_value(head, "origin");
    request.fetch_mode = header_value(head, "sec-fetch-mode");
    request.fetch_site = header_value(head, "sec-fetch-site");
    request.user_agent = header_value(head, "user-agent");
    request.key = find_header(head, platform::extension_link::kKeyHeader);
    request.authority = std::string(trim_unicode(header_value(head, "host")));
    // Example: Host "LocalHost:8080" keeps authority as sent and gives host "LocalHost"; the
    // checks lower the case themselves.
    request.host = std::string(trim_unicode(split_once(request.authority, ':').first));
    if (auto end = find_head_end(text)) request.body = std::string(text.substr(*end));
    return request;
}

bool is_extension_origin(std::string_view origin) {
    std::string o = to_lower_ascii(trim_unicode(origin));
    return o.starts_with("chrome-extension://") || o.starts_with("moz-extension://");
}

bool is_allowed_origin(std::string_view origin) {
    std::string o = to_lower_ascii(trim_unicode(origin));
    // An empty Origin passes here; is_extension_request then relies on Sec-Fetch-Mode.
    if (o.empty()) return true;
    return is_extension_origin(o) || o == "http://127.0.0.1" || o == "http://localhost" ||
           o.starts_with("http://127.0.0.1:") || o.starts_with("http://localhost:");
}

bool is_extension_request(const BlockPageRequest& request) {
    if (!is_allowed_origin(request.origin)) return false;
    std::string mode = to_lower_ascii(request.fetch_mode);
    // Example: an <img> load with no Origin sends "no-cors" and fails, while a client sending no
    // Sec-Fetch-Mode passes.
    return mode.empty() || mode == "cors" || mode == "same-origin";
}

std::optional<std::string> echoable_origin(std::string_view origin) {
    std::string_view o = trim_unicode(origin);
    // The origin is returned trimmed, in the letter case it was sent.
    if (o.empty() || !is_allowed_origin(o) || !net::is_well_formed_origin(o)) return std::nullopt;
    return std::string(o);
}

bool host_is_loopback(std::string_view host) {
    std::string h = to_lower_ascii(host);
    return h == "127.0.0.1" || h == "localhost";
}

bool is_block_page_under_blocked_name(const BlockPageRequest& request,
                                      const std::vector<std::string>& blocked_domains) {
    std::string host = to_lower_ascii(request.host);
    if (host.empty()) return false;
    bool blocked = false;
    for (const auto& domain : blocked_domains) blocked = blocked || to_lower_ascii(domain) == host;
    if (!blocked) return false;
    std::string_view origin = trim_unicode(request.origin);
    if (!net::is_well_formed_origin(origin)) return false;
    std::string lowered = to_lower_ascii(origin);
    constexpr std::string_view kScheme = "http://";
    if (!std::string_view(lowered).starts_with(kScheme)) return false;
    return split_once(std::string_view(lowered).substr(kScheme.size()), ':').first == host;
}

std::optional<std::string_view> query_value(std::string_view target, std::string_view name) {
    auto query = split_once(target, '?').second;
    if (!query) return std::nullopt;
    std::string_view rest = *query;
    while (true) {
        auto [pair, more] = split_once(rest, '&');
        auto [pair_name, value] = split_once(pair, '=');
        // Example: for "/?a&site=b.com", the pair "a" has no '=' and is skipped, and "b.com" is
        // returned.
        if (value && pair_name == name) return value;
        if (!more) return std::nullopt;
        rest = *more;
    }
}

std::optional<domain::BrowserFamily> extension_browser(const BlockPageRequest& request) {
    std::string origin = to_lower_ascii(trim_unicode(request.origin));
    if (origin.starts_with("chrome-extension://")) return domain::BrowserFamily::chromium;
    if (origin.starts_with("moz-extension://")) return domain::BrowserFamily::firefox;
    // Any other Origin, loopback pages included, names no extension; only a missing Origin falls
    // back to the User-Agent.
    if (!origin.empty()) return std::nullopt;
    // Firefox names itself last; Chromium's browsers all say "Chrome/".
    if (request.user_agent.find("Firefox/") != std::string::npos)
        return domain::BrowserFamily::firefox;
    if (request.user_agent.find("Chrome/") != std::string::npos)
        return domain::BrowserFamily::chromium;
    return std::nullopt;
}

std::string block_page_site(const BlockPageRequest& request) {
    std::string site;
    if (auto value = query_value(request.target, "site")) site = std::string(trim_unicode(*value));
    if (site.empty()) {
        site = to_lower_unicode(request.host);
        if (site.starts_with("www.")) site.erase(0, 4);
    }
    return std::string(utf8_prefix(site, kMaxSiteChars));
}

bool is_return_on_site(std::string_view address, std::string_view site) {
    if (address.empty() || address.size() > kMaxReturnBytes) return false;
    // What the browser is sent to must be what was checked: nothing it would
    // trim, drop or read differently.
    for (char c : address) {
        // With a signed char, bytes 0x80 and up are negative and fail the first test, so either
        // way only printable ASCII without spaces passes.
        if (c <= ' ' || c >= 0x7f) return false;
    }
    auto url = parse_url(address);
    if (!url || (url->scheme != "http" && url->scheme != "https") || !url->host) return false;
    std::string bare = bare_site(site);
    if (bare.empty()) return false;
    const std::string& host = *url->host;
    // The leading dot lets "news.example.com" pass for "example.com" but not "badexample.com".
    return bare_site(host) == bare || host.ends_with("." + bare);
}

std::string block_page_return(const BlockPageRequest& request, std::string_view site) {
    // The extension's "from=" runs to the end of the target: the address's own
    // '&' and '=' stay in it.
    if (auto query = split_once(request.target, '?').second) {
        std::string_view rest = *query;
        while (true) {
            auto [pair, more] = split_once(rest, '&');
            if (pair.starts_with("from=")) {
                std::string_view from = rest.substr(5);
                if (is_return_on_site(from, site)) return std::string(from);
                // Only the first "from=" is tried; one off the site falls through to the Host
                // case.
                break;
            }
            if (!more) break;
            rest = *more;
        }
    }
    // Reached under the blocked name (its hosts line pointed here): plain http.
    if (!request.host.empty() && !host_is_loopback(request.host) &&
        request.target.starts_with('/')) {
        std::string asked = "http://" + to_lower_ascii(request.authority) + request.target;
        if (is_return_on_site(asked, site)) return asked;
    }
    return {};
}

namespace {

// Every '<' escaped, not only "</": nothing in the literal can close the
// script element or open a comment that swallows the rest of the page.
std::string script_literal(const Json& value) {
    std::string literal;
    for (char c : dump_json(value)) {
        if (c == '<') {
            literal += "\\u003c";
        } else {
            literal += c;
        }
    }
    return literal;
}

}  // namespace

BlockPageParts block_page_parts(std::string_view document, std::string_view site,
                                const BlockPageState& state, std::string_view return_to) {
    std::string script =
        "<script>window.__QUORVEL_SITE__ = " + script_literal(Json(std::string(site))) + ";";
    if (!state.empty()) {
        Json block{{"focus", state.focus}, {"lock", state.lock}};
        script += " window.__QUORVEL_BLOCK__ = " + script_literal(block) + ";";
    }
    if (!return_to.empty()) {
        script +=
            " window.__QUORVEL_RETURN__ = " + script_literal(Json(std::string(return_to))) + ";";
    }
    script += "</script>";
    // `before` and `after` are views into `document`, which must outlive the parts.
    size_t at = document.find("</head>");
    if (at == std::string_view::npos) at = document.find("<body");
    if (at == std::string_view::npos) at = 0;
    return {document.substr(0, at), std::move(script), document.substr(at)};
}

std::string fill_block_page(std::string_view document, std::string_view site,
                            const BlockPageState& state, std::string_view return_to) {
    BlockPageParts parts = block_page_parts(document, site, state, return_to);
    std::string page;
    // The buffer is reserved to the exact size, so the three appends never reallocate.
    page.reserve(parts.size());
    page.append(parts.before).append(parts.script).append(parts.after);
    return page;
}

}  // namespace quorvel::services
