#include "domain/browser_favicons/browser_favicons.h"

#include "common/error.h"
#include "common/log.h"
#include "common/text.h"

namespace quorvel::domain {

std::optional<std::string> fetch_favicon_for_domain(std::string_view domain) {
    auto logger = log::get("browser_favicons");
    std::string name = to_lower_unicode(trim_unicode(domain));
    if (name.empty() || name.find_first_of(" /") != std::string::npos) {
        logger->debug("[favicon] refusing: invalid domain \"{}\"", escape_debug(name));
    } else {
        logger->debug("[favicon] {} — not fetched (privacy: no network egress)", name);
    }
    return std::nullopt;
}

std::vector<FaviconResult> lookup_favicons(const std::vector<std::string>& domains) {
    std::vector<FaviconResult> rows;
    rows.reserve(domains.size());
    for (const std::string& domain : domains) rows.push_back(FaviconResult{domain, {}, 0, 0});
    return rows;
}

}  // namespace quorvel::domain
