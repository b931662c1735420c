#include "domain/browser_history/registrable_domain.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/text.h"
#include "common/url.h"

namespace quorvel::domain {

namespace {

// Two-label public suffixes under which a site takes three labels. A short
// fixed list on purpose: the figures only need the common national registries.
constexpr std::array<std::string_view, 89> kTwoLabelSuffixes = {
    "co.uk",  "org.uk",    "ac.uk",  "gov.uk", "net.uk", "me.uk",  "sch.uk", "co.jp",  "ne.jp",
    "or.jp",  "ac.jp",     "go.jp",  "ad.jp",  "ed.jp",  "gr.jp",  "lg.jp",  "com.au", "net.au",
    "org.au", "edu.au",    "gov.au", "id.au",  "asn.au", "co.nz",  "net.nz", "org.nz", "govt.nz",
    "ac.nz",  "school.nz", "co.za",  "org.za", "net.za", "gov.za", "ac.za",  "co.in",  "net.in",
    "org.in", "gov.in",    "ac.in",  "edu.in", "res.in", "com.br", "net.br", "org.br", "gov.br",
    "edu.br", "com.cn",    "net.cn", "org.cn", "gov.cn", "edu.cn", "ac.cn",  "com.mx", "org.mx",
    "edu.mx", "gob.mx",    "com.hk", "net.hk", "org.hk", "edu.hk", "gov.hk", "co.kr",  "ne.kr",
    "or.kr",  "ac.kr",     "go.kr",  "re.kr",  "com.tw", "net.tw", "org.tw", "edu.tw", "gov.tw",
    "com.tr", "net.tr",    "org.tr", "edu.tr", "gov.tr", "co.id",  "or.id",  "ac.id",  "sch.id",
    "go.id",  "net.id",    "co.il",  "org.il", "ac.il",  "co.ve",  "web.ve", "co.ma",
};

bool is_two_label_suffix(std::string_view text) {
    return std::find(kTwoLabelSuffixes.begin(), kTwoLabelSuffixes.end(), text) !=
           kTwoLabelSuffixes.end();
}

// The parser gives IPv6 hosts in brackets and IPv4 hosts in dotted decimal; a
// host whose last label is a number parses only as an IPv4 address.
bool is_ip_address(std::string_view host) {
    if (host.front() == '[') return true;
    size_t dot = host.rfind('.');
    std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    return !last.empty() &&
           std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> registrable_domain(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed) return std::nullopt;
    if (parsed->scheme != "http" && parsed->scheme != "https") return std::nullopt;
    if (!parsed->host || parsed->host->empty()) return std::nullopt;
    std::string_view host = *parsed->host;
    if (is_ip_address(host)) return std::string(host);

    if (host.size() >= 4 && host.starts_with("www.")) host.remove_prefix(4);
    std::vector<std::string_view> parts = split(host, '.');
    size_t n = parts.size();
    if (n < 2) return std::nullopt;
    std::string last_two = std::string(parts[n - 2]) + "." + std::string(parts[n - 1]);
    if (n > 2 && is_two_label_suffix(last_two)) {
        return std::string(parts[n - 3]) + "." + last_two;
    }
    return last_two;
}

}  // namespace quorvel::domain
