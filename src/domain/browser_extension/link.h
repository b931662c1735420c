// What binds the companion extension to this running program: a key made
// afresh at each start, which the extension gets from its native messaging
// host (which asks the program over the link socket) and sends with its
// requests, and what the block-page server has seen of those requests.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/browser_extension/browser_family.h"

namespace quorvel::domain {

// The family's name as the settings page knows it: "chromium" or "firefox".
std::string_view browser_family_name(BrowserFamily family);

class ExtensionLink {
  public:
    // With a fresh key: 32 random bytes as 64 small hex digits.
    ExtensionLink();
    // With the key given (tests).
    explicit ExtensionLink(std::string key);

    // Kept in memory only: never logged, never written anywhere.
    const std::string& key() const { return key_; }
    // Whether `given` is the key, compared in constant time.
    bool is_key(std::string_view given) const;

    // A request came with the right key / an extension read without one
    // (milliseconds since the Unix epoch).
    void note_verified(uint64_t unix_ms) { verified_at_.store(unix_ms); }
    void note_unverified(uint64_t unix_ms) { unverified_at_.store(unix_ms); }
    // 0 before any.
    uint64_t verified_at() const { return verified_at_.load(); }
    uint64_t unverified_at() const { return unverified_at_.load(); }

    // What the family's latest heartbeat said of the extension's access to the
    // sites it must redirect.
    void note_access(BrowserFamily family, bool has_access);
    // The families whose latest word was that access is missing, chromium first.
    std::vector<BrowserFamily> needs_access() const;

  private:
    std::string key_;
    std::atomic<uint64_t> verified_at_{0};
    std::atomic<uint64_t> unverified_at_{0};
    mutable std::mutex access_mu_;
    // By family (chromium, firefox); none before that family said anything.
    std::array<std::optional<bool>, 2> access_;
};

}  // namespace quorvel::domain
