// The block-page server's request reader: whatever a browser or any other
// local program sends, the request it reads is valid text, its header values
// come from the head alone, and the site it injects into the page can never
// end the script element it is written into.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/text.h"
#include "fuzz_check.h"
#include "net/loopback_checks.h"
#include "services/block_page_server/request.h"

using namespace quorvel;
using namespace quorvel::services;

namespace {

size_t code_points(std::string_view text) {
    size_t n = 0;
    decode_utf8(text, [&n](uint32_t) { ++n; });
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Once complete, a request stays complete however much more arrives.
    if (request_complete(bytes)) {
        std::string more(bytes);
        more += "x\r\n\r\n";
        QV_FUZZ_CHECK(request_complete(more));
    }
    (void)content_length_of(bytes);

    BlockPageRequest r = parse_block_page_request(bytes);
    QV_FUZZ_CHECK(to_valid_utf8(r.text) == r.text);
    QV_FUZZ_CHECK(!r.target.empty());
    QV_FUZZ_CHECK(r.path.find('?') == std::string::npos);
    QV_FUZZ_CHECK(r.target.starts_with(r.path));
    QV_FUZZ_CHECK(r.host.find(':') == std::string::npos);
    for (const std::string* value : {&r.host, &r.origin}) {
        QV_FUZZ_CHECK(value->find('\n') == std::string::npos);
        // Found in the head: the blank line that ends it never precedes them.
        size_t head_end = r.text.find("\r\n\r\n");
        if (!value->empty() && head_end != std::string::npos) {
            QV_FUZZ_CHECK(r.text.find(*value) < head_end);
        }
    }
    if (auto echoed = echoable_origin(r.origin)) {
        QV_FUZZ_CHECK(is_allowed_origin(*echoed) && net::is_well_formed_origin(*echoed));
    }

    std::string site = block_page_site(r);
    QV_FUZZ_CHECK(code_points(site) <= 200);
    QV_FUZZ_CHECK(to_valid_utf8(site) == site);

    const std::string doc = "<html><head></head><body></body></html>";
    std::string page = fill_block_page(doc, site);
    const std::string open = "<script>window.__QUORVEL_SITE__ = ";
    QV_FUZZ_CHECK(page.starts_with("<html><head>" + open));
    std::string_view rest = std::string_view(page).substr(12 + open.size());
    size_t close = rest.find(";</script>");
    QV_FUZZ_CHECK(close != std::string_view::npos);
    std::string_view literal = rest.substr(0, close);
    QV_FUZZ_CHECK(literal.find('<') == std::string_view::npos);
    QV_FUZZ_CHECK(rest.substr(close) == ";</script></head><body></body></html>");
    auto parsed = parse_json_bounded(literal);
    QV_FUZZ_CHECK(parsed && parsed->is_string() && parsed->get<std::string>() == site);
    return 0;
}
