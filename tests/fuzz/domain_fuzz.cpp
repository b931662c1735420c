// The domain check: what it accepts is plain ASCII labels and is left as it is
// when checked again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/domain.h"
#include "fuzz_check.h"

using namespace quorvel;

namespace {

// Only lowercase ASCII letters and digits may begin or end a label, so every accepted domain is
// lowercase.
bool is_label_end(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto domain = normalize_domain(text);
    if (!domain) return 0;
    const std::string& d = *domain;
    QV_FUZZ_CHECK(!d.empty() && d.size() <= 253);
    QV_FUZZ_CHECK(d.find('.') != std::string::npos);
    size_t label_start = 0;
    // The loop runs up to and including d.size(), so the last label is closed by the same branch
    // as a dot. For "a.b", "a" closes at i = 1 and "b" at i = 3.
    for (size_t i = 0; i <= d.size(); ++i) {
        if (i == d.size() || d[i] == '.') {
            // This check comes before d[i - 1] is read. An empty label, from a leading, trailing
            // or doubled dot, fails here.
            QV_FUZZ_CHECK(i > label_start);
            QV_FUZZ_CHECK(is_label_end(d[label_start]) && is_label_end(d[i - 1]));
            label_start = i + 1;
            continue;
        }
        char c = d[i];
        // Inside a label, a hyphen or an underscore is also allowed.
        QV_FUZZ_CHECK(is_label_end(c) || c == '-' || c == '_');
    }
    // Checking an accepted domain again returns it unchanged.
    QV_FUZZ_CHECK(normalize_domain(d) == domain);
    return 0;
}
