// The browser extension's heartbeat: when it last reported (milliseconds
// since the Unix epoch; 0 before any) and what it said of its browser's
// active tab, which the address-bar reader prefers to reading the window.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "domain/browser_extension/browser_family.h"

namespace quorvel::domain {

// One browser's report: the active tab's site and whether one of that
// browser's windows had focus.
struct ExtensionTab {
    // Who reported: the request's origin, or the family when it sent none.
    std::string reporter;
    // None when the request did not tell which engine sent it.
    std::optional<BrowserFamily> browser;
    // The active tab's host in small letters; empty when it shows no website.
    std::string site;
    bool focused = false;
    std::chrono::steady_clock::time_point at;
};

class ExtensionHeartbeat {
  public:
    uint64_t last_ms() const { return last_ms_.load(); }
    void record(uint64_t unix_ms) { last_ms_.store(unix_ms); }

    // Keeps the latest report of each reporter (a few browsers at most).
    void record_tab(ExtensionTab tab);
    // The latest report from a window of the `browser` family that had focus,
    // if it arrived no earlier than `since`.
    std::optional<ExtensionTab> focused_tab(BrowserFamily browser,
                                            std::chrono::steady_clock::time_point since) const;

  private:
    std::atomic<uint64_t> last_ms_{0};
    mutable std::mutex tabs_mu_;
    std::vector<ExtensionTab> tabs_;
};

}  // namespace quorvel::domain
