#include "net/loopback_checks.h"

#include <fmt/format.h>

#include "common/text.h"

namespace quorvel::net {

namespace {

constexpr uint16_t kDefaultHttpPort = 80;

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

bool is_port(std::string_view s) {
    if (s.empty() || s.size() > 5) return false;
    unsigned value = 0;
    for (char c : s) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

bool is_host_name(std::string_view s) {
    if (s.empty()) return false;
    if (s.front() == '[') {
        if (s.size() < 3 || s.back() != ']') return false;
        for (char c : s.substr(1, s.size() - 2)) {
            bool hex = is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!hex && c != ':' && c != '.') return false;
        }
        return true;
    }
    for (char c : s) {
        if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

}  // namespace

bool host_names_loopback(std::optional<std::string_view> host, uint16_t port) {
    if (!host) return false;
    for (std::string_view name : {"127.0.0.1", "localhost"}) {
        if (equals_ignoring_case(*host, fmt::format("{}:{}", name, port))) return true;
        if (port == kDefaultHttpPort && equals_ignoring_case(*host, name)) return true;
    }
    return false;
}

std::vector<std::string> own_origins(uint16_t port) {
    if (port == kDefaultHttpPort) return {"http://127.0.0.1", "http://localhost"};
    return {fmt::format("http://127.0.0.1:{}", port), fmt::format("http://localhost:{}", port)};
}

bool origin_allowed(std::optional<std::string_view> origin, std::span<const std::string> allowed) {
    // Browsers leave Origin out of their own page's plain loads.
    if (!origin) return true;
    for (const std::string& a : allowed) {
        if (*origin == a) return true;
    }
    return false;
}

bool is_well_formed_origin(std::string_view origin) {
    size_t sep = origin.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    std::string_view scheme = origin.substr(0, sep);
    if (!is_alpha(scheme.front())) return false;
    for (char c : scheme) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    std::string_view authority = origin.substr(sep + 3);
    // The port's colon is the last one outside an IPv6 address's brackets.
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        return is_host_name(authority.substr(0, colon)) && is_port(authority.substr(colon + 1));
    }
    return is_host_name(authority);
}

bool token_matches(std::optional<std::string_view> given, std::string_view expected) {
    // An empty expected token is a set-up fault; it must not let an empty guess in.
    if (!given || expected.empty()) return false;
    return constant_time_equals(*given, expected);
}

}  // namespace quorvel::net
