/*
 * Encodes bytes to padded standard Base64 and decodes it back, through one alphabet string and a
 * 256-entry reverse table built from it at compile time. Encoding walks whole three-byte groups,
 * then writes the one or two leftover bytes into an output already filled with "=". Decoding takes
 * four characters at a time, accepts padding only in the last group and refuses any text that is
 * not canonical.
 */
#include "common/base64.h"

#include <array>

namespace quorvel {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, "=" included, so a stray pad inside the text fails
// the lookup during decoding.
constexpr std::array<int8_t, 256> make_reverse() {
    std::array<int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
    return table;
}
constexpr std::array<int8_t, 256> kReverse = make_reverse();

}  // namespace

std::string base64_encode(std::span<const uint8_t> bytes) {
    // The length rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters,
    // and the last two stay "=".
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* o = out.data();
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *o++ = kAlphabet[(n >> 18) & 63];
        *o++ = kAlphabet[(n >> 12) & 63];
        *o++ = kAlphabet[(n >> 6) & 63];
        *o++ = kAlphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The padding is already in place.
        uint32_t n = uint32_t{bytes[i]} << 16;
        if (rest == 2) n |= uint32_t{bytes[i + 1]} << 8;
        *o++ = kAlphabet[(n >> 18) & 63];
        *o++ = kAlphabet[(n >> 12) & 63];
        if (rest == 2) *o = kAlphabet[(n >> 6) & 63];
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        size_t pad = 0;
        // Only the last group may carry padding. A "=" anywhere else, or in third place without
        // one in fourth, reaches the reverse lookup and fails.
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        uint32_t n = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Padded positions shift in zero bits, so the group's bytes still sit at bits 16, 8
            // and 0.
            if (k >= 4 - pad) {
                n <<= 6;
                continue;
            }
            int8_t v = kReverse[static_cast<unsigned char>(text[i + k])];
            if (v < 0) return std::nullopt;
            n = (n << 6) | static_cast<uint32_t>(v);
        }
        // Bits below the last whole byte must be zero in canonical Base64.
        if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
        // One "=" keeps two of the group's three bytes; two keep one.
        out.push_back(static_cast<uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(n));
    }
    return out;
}

}  // namespace quorvel
