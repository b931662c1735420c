#include "common/domain.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace quorvel {

namespace {

constexpr size_t kMaxDomainBytes = 253;

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_domain_char(char c) {
    return is_ascii_alnum(c) || c == '-' || c == '_' || c == '.';
}

// Names under these reach this machine or the local network. (The reserved
// example, test and invalid names reach nothing anywhere, so blocking them
// harms no one.)
constexpr std::array<std::string_view, 6> kLocalUseSuffixes = {
    "localhost", "local", "internal", "lan", "home.arpa", "localdomain",
};

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::string> normalize_domain(std::string_view domain) {
    std::string_view trimmed = trim_unicode(domain);
    // The 253-byte limit applies to the trimmed text; lower-casing changes only ASCII letters, so
    // the length stays the same.
    if (trimmed.empty() || trimmed.size() > kMaxDomainBytes) return std::nullopt;
    for (char c : trimmed) {
        if (!is_domain_char(c)) return std::nullopt;
    }
    std::string lower = to_lower_ascii(trimmed);

    size_t labels = 0;
    size_t start = 0;
    while (true) {
        size_t dot = lower.find('.', start);
        // For the last label, dot is npos, which substr takes as "to the end". A name such as
        // "a..b" yields an empty middle label and is refused.
        std::string_view label =
            std::string_view(lower).substr(start, dot == std::string::npos ? dot : dot - start);
        if (label.empty() || !is_ascii_alnum(label.front()) || !is_ascii_alnum(label.back())) {
            return std::nullopt;
        }
        ++labels;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (labels < 2) return std::nullopt;
    return lower;
}

bool is_local_or_special_use_name(std::string_view name) {
    bool address = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return is_ascii_digit(c) || c == '.';
    });
    if (address) return true;
    return std::any_of(
        kLocalUseSuffixes.begin(), kLocalUseSuffixes.end(), [name](std::string_view suffix) {
            // A suffix matches whole labels only. "printer.lan" matches "lan", but "plan" does
            // not, because the character before the suffix must be a dot.
            return name == suffix || (name.size() > suffix.size() && name.ends_with(suffix) &&
                                      name[name.size() - suffix.size() - 1] == '.');
        });
}

std::string bare_site(std::string_view site) {
    std::string lower = to_lower_ascii(trim_unicode(site));
    if (std::string_view(lower).starts_with("www.")) lower.erase(0, 4);
    return lower;
}

}  // namespace quorvel
