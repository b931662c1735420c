#include "domain/browser_extension/link.h"

#include <cstddef>
#include <utility>

#include "net/loopback_checks.h"
#include "platform/random.h"

namespace quorvel::domain {

namespace {

constexpr size_t kKeyBytes = 32;

size_t family_index(BrowserFamily family) {
    return family == BrowserFamily::chromium ? 0 : 1;
}

std::string fresh_key() {
    std::array<uint8_t, kKeyBytes> bytes{};
    platform::fill_random(bytes);
    constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    key.reserve(2 * kKeyBytes);
    for (uint8_t b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 0x0f];
    }
    return key;
}

}  // namespace

std::string_view browser_family_name(BrowserFamily family) {
    return family == BrowserFamily::chromium ? "chromium" : "firefox";
}

ExtensionLink::ExtensionLink() : key_(fresh_key()) {}

ExtensionLink::ExtensionLink(std::string key) : key_(std::move(key)) {}

bool ExtensionLink::is_key(std::string_view given) const {
    return net::token_matches(given, key_);
}

void ExtensionLink::note_access(BrowserFamily family, bool has_access) {
    std::lock_guard lock(access_mu_);
    access_[family_index(family)] = has_access;
}

std::vector<BrowserFamily> ExtensionLink::needs_access() const {
    std::lock_guard lock(access_mu_);
    std::vector<BrowserFamily> missing;
    for (BrowserFamily family : {BrowserFamily::chromium, BrowserFamily::firefox}) {
        if (access_[family_index(family)] == false) missing.push_back(family);
    }
    return missing;
}

}  // namespace quorvel::domain
