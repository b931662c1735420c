#include "domain/browser_extension/heartbeat.h"

#include <algorithm>

namespace quorvel::domain {

namespace {

// Reporters remembered at once; the one heard from longest ago goes first.
constexpr size_t kMaxReporters = 8;

}  // namespace

void ExtensionHeartbeat::record_tab(ExtensionTab tab) {
    std::lock_guard lock(tabs_mu_);
    auto same = std::find_if(tabs_.begin(), tabs_.end(),
                             [&](const ExtensionTab& t) { return t.reporter == tab.reporter; });
    if (same != tabs_.end()) {
        *same = std::move(tab);
        return;
    }
    if (tabs_.size() >= kMaxReporters) {
        tabs_.erase(std::min_element(tabs_.begin(), tabs_.end(),
                                     [](const auto& a, const auto& b) { return a.at < b.at; }));
    }
    tabs_.push_back(std::move(tab));
}

std::optional<ExtensionTab> ExtensionHeartbeat::focused_tab(
    BrowserFamily browser, std::chrono::steady_clock::time_point since) const {
    std::lock_guard lock(tabs_mu_);
    const ExtensionTab* latest = nullptr;
    for (const ExtensionTab& tab : tabs_) {
        if (tab.browser != browser || !tab.focused || tab.at < since) continue;
        if (latest == nullptr || tab.at > latest->at) latest = &tab;
    }
    if (latest == nullptr) return std::nullopt;
    return *latest;
}

}  // namespace quorvel::domain
