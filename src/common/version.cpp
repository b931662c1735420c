/*
 * Parses strict semantic version text into a SemVer and orders two versions by precedence.
 * parse_semver strips parts from the right: text after the first '+' is build metadata, text after
 * the first remaining '-' is the pre-release list, and what is left must be exactly three numeric
 * parts. compare_semver compares the three numbers, then the pre-release lists identifier by
 * identifier through compare_identifier; build metadata never counts.
 */
#include "common/version.h"

#include <algorithm>

#include "common/text.h"

namespace quorvel {

namespace {

bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// A numeric part: digits, no leading zero, fits 64 bits.
std::optional<uint64_t> parse_number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Refuses a digit that would push v past UINT64_MAX, so "18446744073709551616" fails on
        // its last digit.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

int compare_identifier(std::string_view a, std::string_view b) {
    bool an = is_digits(a), bn = is_digits(b);
    if (an && bn) {
        // Numeric identifiers have no leading zeros, so length orders them first.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    if (an != bn) return an ? -1 : 1;  // numeric identifiers precede alphanumeric ones
    return a.compare(b);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        for (auto part : split(build, '.')) {
            if (!is_identifier(part)) return std::nullopt;
        }
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Searched only after the build is cut off, so "1.0.0+a-b" keeps "a-b" as build and has no
    // pre-release.
    size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            if (!is_identifier(part)) return std::nullopt;
            // Only all-digit identifiers are held to no leading zero: "01" is refused, while "0a"
            // is kept as alphanumeric.
            if (is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
            v.pre.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = parse_number(core[0]);
    auto minor = parse_number(core[1]);
    auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A pre-release precedes the release itself.
    if (a.pre.empty() || b.pre.empty()) {
        if (a.pre.empty() == b.pre.empty()) return 0;
        // Exactly one list is empty here, and that version is the release: 1.0.0 follows
        // 1.0.0-rc.1.
        return a.pre.empty() ? 1 : -1;
    }
    size_t n = std::min(a.pre.size(), b.pre.size());
    for (size_t i = 0; i < n; ++i) {
        int c = compare_identifier(a.pre[i], b.pre[i]);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    // With every shared identifier equal, the shorter list precedes: "1.0.0-alpha" comes before
    // "1.0.0-alpha.1".
    if (a.pre.size() == b.pre.size()) return 0;
    return a.pre.size() < b.pre.size() ? -1 : 1;
}

}  // namespace quorvel
