// What counts as a page address and which site it names, and which programs
// are browsers.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "domain/browser_extension/browser_family.h"

namespace quorvel::services {

// Longer texts are not taken for an address.
inline constexpr size_t kMaxAddressBytes = 2048;

// The browsers read, by the lower-cased file stem of their executable (Debian
// ships Firefox as firefox-esr).
inline constexpr std::array<std::string_view, 15> kBrowserStems = {
    "arc",     "tor",     "brave",   "opera",    "shift",    "comet",      "chrome",      "msedge",
    "vivaldi", "thorium", "firefox", "chromium", "iexplore", "duckduckgo", "firefox-esr",
};

bool is_browser_stem(std::string_view stem);

// The family of a browser by its stem; none for a stem that is no browser or
// belongs to neither family.
std::optional<domain::BrowserFamily> browser_family(std::string_view stem);

// 1 to 2048 bytes that are either an http or https address ("://" present and
// the text begins with "http://" or "https://", case-sensitive) or, without
// "://", hold a "." and no space. Other white space is not looked at.
bool looks_like_url(std::string_view text);

// The site an address bar's text names: the host of the address (https://
// assumed without a scheme), lower-cased, one leading "www." dropped. None for
// an empty text, an address that does not parse or has no host, and a host
// without a dot (a single-label intranet name). A dotted IPv4 host is a site.
std::optional<std::string> url_to_domain(std::string_view text);

}  // namespace quorvel::services
