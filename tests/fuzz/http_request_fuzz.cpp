// The loopback servers' request reader: whatever the bytes, it answers need
// more, complete or refused; a complete request is exactly what its bytes say
// and does not change with what follows it or with how the bytes were split.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "net/http_request.h"
#include "net/loopback_checks.h"

using namespace quorvel::net;
using namespace quorvel::net;

namespace {

bool same(const HttpRequest& a, const HttpRequest& b) {
    return a.method == b.method && a.target == b.target && a.path == b.path && a.query == b.query &&
           a.headers == b.headers && a.body == b.body;
}

void check_request(std::string_view data, const RequestLimits& limits) {
    ParsedRequest p = parse_http_request(data, limits);
    switch (p.state) {
        case ParsedRequest::State::Refused:
            QV_FUZZ_CHECK(p.status == 400 || p.status == 413 || p.status == 501);
            QV_FUZZ_CHECK(!p.reason.empty());
            return;
        case ParsedRequest::State::NeedMore:
            // Either the head is not in yet (no sizes known), or the body is not.
            QV_FUZZ_CHECK((p.head_size == 0 && p.body_size == 0) ||
                          (p.head_size > 0 && data.size() < p.size()));
            return;
        case ParsedRequest::State::Complete:
            break;
    }
    const HttpRequest& r = p.request;
    QV_FUZZ_CHECK(p.head_size <= limits.max_head + 4 && p.body_size <= limits.max_body);
    QV_FUZZ_CHECK(p.size() <= data.size());
    QV_FUZZ_CHECK(data.substr(p.head_size - 4, 4) == "\r\n\r\n");
    QV_FUZZ_CHECK(r.body == data.substr(p.head_size, p.body_size));
    QV_FUZZ_CHECK(!r.method.empty() && !r.target.empty() && r.target.front() == '/');
    QV_FUZZ_CHECK(r.path == path_of(r.target));
    QV_FUZZ_CHECK(r.target.find(' ') == std::string::npos);
    for (const auto& [name, value] : r.headers) {
        QV_FUZZ_CHECK(!name.empty());
        for (char c : name) QV_FUZZ_CHECK(!(c >= 'A' && c <= 'Z') && c != ':' && c > ' ');
        QV_FUZZ_CHECK(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    }
    if (r.headers.count("content-length") == 0) QV_FUZZ_CHECK(p.body_size == 0);
    QV_FUZZ_CHECK(r.headers.count("transfer-encoding") == 0);

    // Only the request's own bytes count: neither a cut after them nor more bytes change it.
    ParsedRequest exact = parse_http_request(data.substr(0, p.size()), limits);
    QV_FUZZ_CHECK(exact.complete() && same(exact.request, r));
    std::string longer(data);
    longer += "GET /other HTTP/1.1\r\nHost: x\r\n\r\n";
    ParsedRequest extended = parse_http_request(longer, limits);
    QV_FUZZ_CHECK(extended.complete() && same(extended.request, r));
    // One byte short is never complete.
    QV_FUZZ_CHECK(!parse_http_request(data.substr(0, p.size() - 1), limits).complete());

    // The helpers the servers call on what was read.
    if (auto token = query_value(r.query, "token")) QV_FUZZ_CHECK(token->size() <= r.query.size());
    if (auto origin = r.header("origin"); origin && is_well_formed_origin(*origin)) {
        std::string_view authority = origin->substr(origin->find("://") + 3);
        QV_FUZZ_CHECK(authority.find_first_of(" \t\r\n/?#@") == std::string_view::npos);
    }
    (void)host_names_loopback(r.header("host"), 8732);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check_request(text, RequestLimits{});
    // Small limits, so that inputs of a few bytes reach the size refusals.
    check_request(text, RequestLimits{.max_head = 48, .max_body = 8});
    return 0;
}
