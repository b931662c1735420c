// What the privileged hosts helper reads from whoever runs it: any request it
// takes holds only plain host names in their normal form and lock windows of
// bare names within the horizon, within its bounds, and says the same when
// written out and read again. The helper's lock record reads the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/domain.h"
#include "fuzz_check.h"
#include "platform/hosts_helper_protocol.h"
#include "platform/hosts_lock_record.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The seeds' lock lines lie within a day or so of this instant.
    constexpr int64_t kNow = 1'800'000'000'000;
    auto request = platform::decode_hosts_request(text, kNow);
    (void)platform::decode_hosts_reply(text);

    // A record, whole or not, gives only windows that stand on their own,
    // never past the horizon; written out whole, it reads back the same.
    auto record = platform::decode_lock_record(text, kNow);
    QV_FUZZ_CHECK(record.windows.size() <= platform::kMaxLockRecordWindows);
    for (const auto& window : record.windows) {
        QV_FUZZ_CHECK(platform::is_lock_site(window.site));
        QV_FUZZ_CHECK(window.from_ms < window.until_ms);
        QV_FUZZ_CHECK(window.until_ms <= kNow + platform::kMaxLockHorizonMs);
    }
    auto reread = platform::decode_lock_record(platform::encode_lock_record(record.windows), kNow);
    QV_FUZZ_CHECK(!reread.problem && reread.windows == record.windows);
    auto merged = platform::merge_lock_windows(record.windows, {}, kNow);
    for (size_t i = 1; i < merged.size(); ++i) {
        QV_FUZZ_CHECK(
            merged[i - 1].site < merged[i].site ||
            (merged[i - 1].site == merged[i].site && merged[i - 1].until_ms < merged[i].from_ms));
    }

    if (!request) return 0;
    // A removal carries no entries and reads the same once written out again.
    if (!request->has_value()) {
        auto again = platform::decode_hosts_request(platform::encode_hosts_removal_request(), kNow);
        QV_FUZZ_CHECK(again.has_value() && !again->has_value());
        return 0;
    }
    const platform::BlocklistEntries& entries = **request;
    QV_FUZZ_CHECK(entries.domains.size() <= platform::kHostsHelperMaxDomains);
    QV_FUZZ_CHECK(!entries.none_given || entries.domains.empty());
    for (const auto& domain : entries.domains) {
        QV_FUZZ_CHECK(normalize_domain(domain) == domain);
    }
    QV_FUZZ_CHECK(entries.locks.size() <= platform::kMaxLockWindowsPerRequest);
    for (const auto& window : entries.locks) {
        QV_FUZZ_CHECK(platform::is_lock_site(window.site));
        QV_FUZZ_CHECK(window.from_ms < window.until_ms);
        QV_FUZZ_CHECK(window.until_ms <= kNow + platform::kMaxLockHorizonMs);
    }
    auto again = platform::decode_hosts_request(platform::encode_hosts_request(entries), kNow);
    QV_FUZZ_CHECK(again.has_value() && again->has_value() && **again == entries);
    return 0;
}
