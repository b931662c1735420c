// Ed25519 package signatures. The public key and each signature are Base64
// text of a small two-line file: a comment line ("untrusted comment: ...")
// and a line of Base64 holding the algorithm tag "Ed", an 8-byte key id and
// the 32-byte key or the 64-byte signature of the package's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"

namespace quorvel::shell::updater {

struct PublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

Result<PublicKey> parse_public_key(std::string_view base64_text);

// Success only when `signature_text` is a signature of exactly `data` by `key`.
Result<void> verify_signature(const PublicKey& key, std::string_view signature_text,
                              std::span<const uint8_t> data);

}  // namespace quorvel::shell::updater
