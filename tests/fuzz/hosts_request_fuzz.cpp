// What the privileged hosts helper reads from whoever runs it: any request it
// takes holds only plain host names in their normal form, within its bounds,
// and says the same when written out and read again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/domain.h"
#include "fuzz_check.h"
#include "platform/hosts_helper_protocol.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto request = platform::decode_hosts_request(text);
    (void)platform::decode_hosts_reply(text);
    if (!request) return 0;
    // A removal carries no entries and reads the same once written out again.
    if (!request->has_value()) {
        auto again = platform::decode_hosts_request(platform::encode_hosts_removal_request());
        QV_FUZZ_CHECK(again.has_value() && !again->has_value());
        return 0;
    }
    const platform::BlocklistEntries& entries = **request;
    QV_FUZZ_CHECK(entries.domains.size() <= platform::kHostsHelperMaxDomains);
    QV_FUZZ_CHECK(!entries.none_given || entries.domains.empty());
    for (const auto& domain : entries.domains) {
        QV_FUZZ_CHECK(normalize_domain(domain) == domain);
    }
    auto again = platform::decode_hosts_request(platform::encode_hosts_request(entries));
    QV_FUZZ_CHECK(again.has_value() && again->has_value() && **again == entries);
    return 0;
}
