// Test-only signing: a fresh Ed25519 key pair per run (no private key is ever
// stored), and the key and signature texts in the updater's two-line format.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/json.h"

namespace quorvel::test {

inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

class TestSigner {
  public:
    TestSigner() {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(public_key_.data(), secret_key_.data());
        randombytes_buf(key_id_.data(), key_id_.size());
    }
    ~TestSigner() { sodium_memzero(secret_key_.data(), secret_key_.size()); }

    // The public-key text as the configuration holds it.
    std::string pubkey() const {
        std::string line = "Ed" + bytes(key_id_) + bytes(public_key_);
        return base64(fmt::format("untrusted comment: quorvel updater key: {}\n{}\n", hex(key_id_),
                                  base64(line)));
    }

    // The signature text a release lists for `data`.
    std::string sign(std::string_view data) const {
        std::array<uint8_t, crypto_sign_BYTES> sig{};
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                             data.size(), secret_key_.data());
        std::string line = "Ed" + bytes(key_id_) + bytes(sig);
        return base64(fmt::format("untrusted comment: signature from quorvel updater key\n{}\n",
                                  base64(line)));
    }

  private:
    template <size_t N>
    static std::string bytes(const std::array<uint8_t, N>& a) {
        return std::string(reinterpret_cast<const char*>(a.data()), N);
    }
    template <size_t N>
    static std::string hex(const std::array<uint8_t, N>& a) {
        std::string out;
        for (uint8_t b : a) out += fmt::format("{:02X}", b);
        return out;
    }

    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
    std::array<uint8_t, 8> key_id_{};
};

// A release description offering `version` for the running platform.
inline std::string release_json(std::string_view version, std::optional<std::string> notes,
                                std::string_view platform, std::string_view url,
                                std::string_view signature) {
    Json doc = {{"version", version}};
    if (notes) doc["notes"] = *notes;
    doc["platforms"] = {{platform, {{"url", url}, {"signature", signature}}}};
    return doc.dump();
}

}  // namespace quorvel::test
