/*
 * Checks Ed25519 package signatures with libsodium. The public key and each signature arrive as
 * Base64 of a two-line file. outer_file decodes that wrapper, payload_line checks the comment
 * prefix and decodes the single payload line, and the public functions then check its length and
 * "Ed" tag. verify_signature also requires the signature's key id to match the key's id before it
 * runs the cryptographic check.
 */
#include "shell/updater/signature.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace quorvel::shell::updater {

namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment:";
// The line is the 2-byte tag, then the 8-byte key id, then the payload. With libsodium's 32-byte
// public key and 64-byte signature, the lines are 42 and 74 bytes.
constexpr size_t kKeyLineBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr size_t kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Strict standard Base64 (padding required, nothing ignored).
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
    // Each 4 Base64 characters decode to at most 3 bytes, and the extra 3 covers rounding. A
    // 56-character key line gets room for 45 bytes and decodes to 42.
    std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
    size_t len = 0;
    const char* end = nullptr;
    // With no ignore set, whitespace inside the text fails. Requiring `end` to reach the end of
    // the text rejects anything left unconsumed.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

// The payload line of a two-line file, decoded; none when the shape is wrong.
std::optional<std::vector<uint8_t>> payload_line(std::string_view file) {
    // Only one trailing newline is dropped, so "c\np\n" splits into "c" and "p". With "c\np\n\n",
    // the payload keeps a newline and the check below rejects it.
    if (!file.empty() && file.back() == '\n') file.remove_suffix(1);
    size_t nl = file.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view comment = file.substr(0, nl);
    std::string_view line = file.substr(nl + 1);
    // A trailing CR is stripped from each line, so CRLF files are accepted.
    if (!comment.empty() && comment.back() == '\r') comment.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (comment.substr(0, kCommentPrefix.size()) != kCommentPrefix) return std::nullopt;
    if (line.find('\n') != std::string_view::npos) return std::nullopt;
    return decode_base64(line);
}

// The decoded two-line file inside the outer Base64 text.
std::optional<std::string> outer_file(std::string_view base64_text) {
    // Only the outer text is trimmed, so the whitespace around a pasted key or signature is
    // tolerated. The inner payload line gets no such trimming.
    auto bytes = decode_base64(trim_ascii(base64_text));
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Prints uppercase hex, two digits per byte; {0x0A, 0xFF} gives "0AFF".
std::string hex(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) out += fmt::format("{:02X}", b);
    return out;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_text) {
    auto file = outer_file(base64_text);
    if (!file) return AppError::internal("the public key is not Base64 text");
    auto line = payload_line(*file);
    if (!line) return AppError::internal("the public key is not a two-line key file");
    // Bytes 2–9 are copied into the key id and bytes 10–41 into the key. This is only reached
    // after the size and tag checks.
    if (line->size() != kKeyLineBytes || (*line)[0] != 'E' || (*line)[1] != 'd') {
        return AppError::internal("the public key is not an Ed25519 key");
    }
    PublicKey key;
    std::copy_n(line->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(line->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

Result<void> verify_signature(const PublicKey& key, std::string_view signature_text,
                              std::span<const uint8_t> data) {
    auto file = outer_file(signature_text);
    if (!file) return AppError::internal("the signature is not Base64 text");
    auto line = payload_line(*file);
    if (!line) return AppError::internal("the signature is not a two-line signature file");
    if (line->size() != kSignatureLineBytes || (*line)[0] != 'E' || (*line)[1] != 'd') {
        return AppError::internal("the signature is not an Ed25519 signature");
    }
    // The key ids are compared first, so a package signed by another key reports both ids in hex
    // instead of a plain verification failure.
    std::span<const uint8_t> key_id(line->data() + 2, 8);
    if (!std::equal(key_id.begin(), key_id.end(), key.key_id.begin())) {
        return AppError::internal(
            fmt::format("the package was signed with key {}, not with the configured key {}",
                        hex(key_id), hex(key.key_id)));
    }
    // This starts libsodium here too, so the function works even when it is called without
    // Updater::build. libsodium allows repeated calls, and only a negative result is a failure.
    if (sodium_init() < 0) return AppError::internal("the signature library could not be started");
    // The 64 signature bytes at offset 10 are checked against every byte of `data`. Any nonzero
    // result means the signature does not match.
    if (crypto_sign_verify_detached(line->data() + 10, data.data(), data.size(), key.key.data()) !=
        0) {
        return AppError::internal("the package's signature does not verify");
    }
    return {};
}

}  // namespace quorvel::shell::updater
