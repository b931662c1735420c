// Semantic versions (MAJOR.MINOR.PATCH, optional pre-release and build parts)
// and their precedence, for telling whether an offered release is newer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre;  // dot-separated pre-release identifiers
    std::string build;             // kept, but plays no part in precedence
};

// None when the text is not a strict semantic version.
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` precedes, equals or follows `b`.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace quorvel
