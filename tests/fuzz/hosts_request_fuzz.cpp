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
    QV_FUZZ_CHECK(request->domains.size() <= platform::kHostsHelperMaxDomains);
    QV_FUZZ_CHECK(!request->none_given || request->domains.empty());
    for (const auto& domain : request->domains) {
        QV_FUZZ_CHECK(normalize_domain(domain) == domain);
    }
    auto again = platform::decode_hosts_request(platform::encode_hosts_request(*request));
    QV_FUZZ_CHECK(again.has_value() && *again == *request);
    return 0;
}
