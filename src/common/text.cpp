/*
 * Helpers for UTF-8 text: Unicode lower-casing through an ICU case map kept per thread, trimming
 * and word splitting that step by code point, and byte-level ASCII case handling,
 * percent-decoding, UTF-8 encoding and repair, splitting and comparison. The Unicode paths fall
 * back to ASCII lower-casing when ICU cannot open or finish. Functions that return
 * std::string_view answer slices of their argument, so the result is valid only while the caller's
 * buffer lives.
 */
#include "common/text.h"

#include <memory>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quorvel {

namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Each thread opens its own case map on first use, and CaseMapCloser closes it at thread exit. A
// failed open leaves a null pointer, which the caller treats as no Unicode support.
UCaseMap* root_case_map() {
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, CaseMapCloser>(
            ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    }();
    return map.get();
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
    if (text.empty()) return {};
    UCaseMap* map = root_case_map();
    if (map == nullptr) return to_lower_ascii(text);
    // Lower-casing can grow a text (İ becomes i + combining dot), rarely by much.
    std::string out(text.size() + text.size() / 2 + 4, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        // On overflow ICU still answers the full output length n, so the buffer is replaced by one
        // of exactly n bytes and the call is made once more. A second overflow leaves the loop and
        // ends in the ASCII fallback. For 10 input bytes the first buffer holds 10 + 5 + 4 = 19.
        int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()),
                                         text.data(), static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(n), '\0');
            continue;
        }
        if (U_FAILURE(status)) return to_lower_ascii(text);
        out.resize(static_cast<size_t>(n));
        return out;
    }
    return to_lower_ascii(text);
}

namespace {

// The first index at or after `from` whose code point is not (space: true) or is
// (space: false) Unicode white space. Ill-formed bytes count as not white space.
int32_t skip_while(const uint8_t* s, int32_t from, int32_t len, bool space) {
    while (from < len) {
        int32_t next = from;
        UChar32 c;
        // U8_NEXT moves `next` past one code point, or past the ill-formed bytes, and sets c
        // negative for the latter, which the test below reads as not white space.
        U8_NEXT(s, next, len, c);
        bool is_space = c >= 0 && u_isUWhiteSpace(c);
        if (is_space != space) break;
        from = next;
    }
    return from;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size());
    int32_t start = skip_while(s, 0, len, true);
    int32_t end = len;
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        // Stepping back is bounded by `start`, so the backward scan never re-enters the leading
        // white space. Text made only of white space leaves start at len and gives an empty view.
        U8_PREV(s, start, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::string_view first_word(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t len = static_cast<int32_t>(text.size());
    int32_t start = skip_while(s, 0, len, true);
    // For "  ab cd", start is 2 and end is 4, giving "ab"; empty or all-space text gives an empty
    // view.
    int32_t end = skip_while(s, start, len, false);
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_as_space) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The plus test looks at the input byte, so an escaped "%2B" still decodes to a plus sign
        // and is never turned into a blank.
        if (plus_as_space && text[i] == '+') {
            out.push_back(' ');
            continue;
        }
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC takes this branch: E2, then 0x82 from bits 6 to 11, then 0xAC from the low six
        // bits.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Decoding and re-encoding leaves well-formed input byte for byte the same; only invalid
    // sequences change.
    decode_utf8(bytes, [&out](uint32_t cp) { append_utf8(out, cp); });
    return out;
}

std::string_view utf8_prefix(std::string_view text, size_t max_chars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lead byte starts a code point; continuation bytes are 10xxxxxx.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == max_chars) {
            return text.substr(0, i);
        }
    }
    return text;
}

bool constant_time_equals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    volatile unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace quorvel
