/*
 * Sorts browser executables by stem and turns address-bar text into a site name. looks_like_url is
 * a cheap screen on raw text, and url_to_domain does the real parse, so a text that passes the
 * screen can still give no site.
 */
#include "services/address_bar_reader/address.h"

#include <algorithm>

#include "common/text.h"
#include "common/url.h"

namespace quorvel::services {

bool is_browser_stem(std::string_view stem) {
    return std::find(kBrowserStems.begin(), kBrowserStems.end(), stem) != kBrowserStems.end();
}

std::optional<domain::BrowserFamily> browser_family(std::string_view stem) {
    // iexplore is in the browser list but in neither family, so it never uses the extension and is
    // read only through the accessibility tree.
    if (!is_browser_stem(stem) || stem == "iexplore") return std::nullopt;
    // Tor Browser is Firefox underneath; the rest of the list is Chromium's.
    if (stem == "firefox" || stem == "firefox-esr" || stem == "tor")
        return domain::BrowserFamily::firefox;
    return domain::BrowserFamily::chromium;
}

bool looks_like_url(std::string_view text) {
    if (text.empty() || text.size() > kMaxAddressBytes) return false;
    if (text.find("://") != std::string_view::npos) {
        return text.starts_with("http://") || text.starts_with("https://");
    }
    return text.find('.') != std::string_view::npos && text.find(' ') == std::string_view::npos;
}

std::optional<std::string> url_to_domain(std::string_view text) {
    std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return std::nullopt;
    std::string address(trimmed);
    // Address bars often leave the scheme out.
    if (address.find("://") == std::string::npos) address.insert(0, "https://");
    auto url = parse_url(address);
    if (!url || !url->host) return std::nullopt;
    std::string host = to_lower_ascii(*url->host);
    if (host.starts_with("www.")) host.erase(0, 4);
    if (host.empty() || host.find('.') == std::string::npos) return std::nullopt;
    return host;
}

}  // namespace quorvel::services
