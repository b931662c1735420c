// Absolute URLs as browsers read them: scheme, host and port. International
// names become their ASCII ("xn--") form through ICU, IPv4 hosts in any number
// form ("0x7f.1", "2130706433") become dotted decimal, IPv6 hosts are
// compressed in brackets; user info, path, query and fragment are read past.
// Hosts of schemes browsers do not know ("foo://Host") stay as written, with
// controls and non-ASCII percent-encoded. tests/common/url_differential_test
// holds this against Node's URL constructor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct ParsedUrl {
    // Lower case, without the ':'.
    std::string scheme;
    // As a browser's URL.hostname gives it: lower-case ASCII for a domain,
    // "10.0.0.5", "[::1]"; empty for a URL with an empty host (file:///x);
    // none when the URL has no host at all (mailto:x).
    std::optional<std::string> host;
    // None when absent or the scheme's default port.
    std::optional<uint16_t> port;
};

// None when `input` is not a valid absolute URL (a browser's URL constructor
// would throw). Leading and trailing C0 controls and spaces are ignored, tabs
// and newlines inside are removed, as browsers do.
std::optional<ParsedUrl> parse_url(std::string_view input);

}  // namespace quorvel
