// The instant and date readers: whatever they accept is written back in the
// stored forms and reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/time.h"
#include "db/instant.h"
#include "fuzz_check.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto instant = parse_rfc3339(text);
    auto stored = db::parse_rfc3339_utc(text, 3);
    QV_FUZZ_CHECK(instant.has_value() == stored.has_value());
    if (instant) {
        QV_FUZZ_CHECK(*stored == *instant);
        QV_FUZZ_CHECK(instant->nanos < 1000000000u);
        for (auto style : {OffsetStyle::Stored, OffsetStyle::Zulu}) {
            std::string written = format_rfc3339(*instant, style);
            // Four-digit years only: the reader refuses instants it could not write.
            QV_FUZZ_CHECK(written.size() >= 20 && written[4] == '-');
            auto again = parse_rfc3339(written);
            QV_FUZZ_CHECK(again.has_value() && *again == *instant);
        }
    } else {
        QV_FUZZ_CHECK(!describe(instant.error()).empty());
    }

    if (auto date = parse_ymd(text)) {
        QV_FUZZ_CHECK(format_ymd(*date) == text);
        QV_FUZZ_CHECK(add_days(*date, 0) == *date);
        QV_FUZZ_CHECK(weekday_monday0(*date) >= 0 && weekday_monday0(*date) <= 6);
    }
    return 0;
}
