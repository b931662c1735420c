// The URL parser: whatever it accepts has a host in its final form (ASCII,
// no blanks or controls, lower case for the schemes browsers know) and a port
// that is not the default, and writing scheme, host and port back out parses
// to the same host and port.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/url.h"
#include "fuzz_check.h"

using namespace quorvel;

namespace {

bool is_special(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<uint16_t> default_port(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = parse_url(text);
    if (!url) return 0;

    const std::string& scheme = url->scheme;
    QV_FUZZ_CHECK(!scheme.empty() && scheme[0] >= 'a' && scheme[0] <= 'z');
    for (char c : scheme) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        QV_FUZZ_CHECK(ok);
    }
    const bool special = is_special(scheme);
    if (special) QV_FUZZ_CHECK(url->host.has_value());
    if (special && scheme != "file") QV_FUZZ_CHECK(!url->host->empty());
    if (scheme == "file") QV_FUZZ_CHECK(!url->port && *url->host != "localhost");
    if (url->port) QV_FUZZ_CHECK(url->port != default_port(scheme));
    if (!url->host) return 0;

    const std::string& host = *url->host;
    for (char c : host) {
        auto u = static_cast<unsigned char>(c);
        QV_FUZZ_CHECK(u > 0x20 && u < 0x7F);
        // Hosts of unknown schemes keep their case; the others are lower-cased.
        if (special) QV_FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    }

    std::string again = scheme + "://" + host;
    if (url->port) again += ":" + std::to_string(*url->port);
    again += "/";
    auto reparsed = parse_url(again);
    QV_FUZZ_CHECK(reparsed.has_value());
    QV_FUZZ_CHECK(reparsed->scheme == scheme);
    QV_FUZZ_CHECK(reparsed->host == url->host);
    QV_FUZZ_CHECK(reparsed->port == url->port);
    return 0;
}
