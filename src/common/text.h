// Unicode text helpers (ICU): full lower-case mapping and white-space trimming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Lower-cases with the full Unicode mapping (not locale-tailored), UTF-8 in and out.
std::string to_lower_unicode(std::string_view text);

// Drops Unicode White_Space characters at both ends.
std::string_view trim_unicode(std::string_view text);

// The first run of characters that are not Unicode white space.
std::string_view first_word(std::string_view text);

// Lower-cases ASCII letters only, as SQLite's NOCASE and the column test compare.
std::string to_lower_ascii(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// %XX escapes decoded (a malformed escape stays as written); in a query,
// `plus_as_space` reads "+" as a blank.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// U+FFFD, in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Appends the code point `cp` (at most U+10FFFF) in UTF-8.
void append_utf8(std::string& out, uint32_t cp);

// Decodes UTF-8, calling `emit` with each code point; an invalid sequence
// gives one U+FFFD for its longest valid-looking start (the usual "maximal
// subpart" rule), then decoding goes on at the offending byte.
template <typename Emit>
void decode_utf8(std::string_view s, Emit emit) {
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            emit(b);
            ++i;
            continue;
        }
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        uint32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            emit(0xFFFD);
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= len && i + k < s.size(); ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            if (!ok) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k <= len) {
            emit(0xFFFD);
            i += k;
            continue;
        }
        emit(cp);
        i += len + 1;
    }
}

// The parts of `text` between each `separator`, empty ones included ("a..b"
// gives "a", "", "b"; "" gives one empty part).
std::vector<std::string_view> split(std::string_view text, char separator);

// The bytes as valid UTF-8, each invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// At most the first `max_chars` code points of valid UTF-8 `text`.
std::string_view utf8_prefix(std::string_view text, size_t max_chars);

// Compares without an early exit, so the time taken does not tell how much of
// a guess was right. The length is not hidden (every token has the same).
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace quorvel
