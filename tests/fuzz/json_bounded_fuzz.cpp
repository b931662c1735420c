// The bounded reader of page calls: what it accepts is exactly what the library
// reads, and keeps within the caps it was given.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "fuzz_check.h"

using namespace quorvel;

namespace {

// Levels of nesting, checking each object's size on the way down.
size_t nesting(const Json& value, size_t max_keys) {
    if (!value.is_structured()) return 0;
    if (value.is_object()) QV_FUZZ_CHECK(value.size() <= max_keys);
    size_t deepest = 0;
    for (const Json& child : value) {
        size_t d = nesting(child, max_keys);
        if (d > deepest) deepest = d;
    }
    return deepest + 1;
}

void check(std::string_view text, size_t max_keys, size_t max_nesting) {
    auto bounded = parse_json_bounded(text, max_keys, max_nesting);
    if (!bounded) return;
    QV_FUZZ_CHECK(nesting(*bounded, max_keys) <= max_nesting);
    Json library = Json::parse(text.begin(), text.end(), nullptr, false);
    QV_FUZZ_CHECK(!library.is_discarded());
    QV_FUZZ_CHECK(*bounded == library);
    QV_FUZZ_CHECK(dump_json(*bounded) == dump_json(library));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text, kMaxObjectKeys, kMaxJsonNesting);
    // Small caps, so that inputs of a few bytes reach the refusals.
    check(text, 2, 3);
    return 0;
}
