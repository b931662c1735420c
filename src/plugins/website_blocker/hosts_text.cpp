#include "plugins/website_blocker/hosts_text.h"

#include <fmt/format.h>

#include "common/domain.h"
#include "common/text.h"

namespace quorvel::plugins {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Encodes one code point as 1 to 4 bytes; e.g. U+00E9 gives C3 A9. Both callers pass only
// non-surrogate values.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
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
        // lo and hi bound only the first continuation byte. After E0 it must be at least A0 (no
        // overlong forms), after ED at most 9F (no surrogates), after F0 at least 90, and after F4
        // at most 8F (nothing past U+10FFFF).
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
            // C0, C1, F5 to FF and a stray continuation byte never start a sequence, and each
            // gives one U+FFFD.
            emit(0xFFFD);
            ++i;
            continue;
        }
        size_t k = 1;
        // The loop also stops at the end of input, so a truncated sequence is reported below.
        for (; k <= len && i + k < s.size(); ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            if (!ok) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        // E2 82 41 stops at k=2 on 41, emits one U+FFFD and skips E2 82; 41 is then decoded as
        // 'A'.
        if (k <= len) {
            emit(0xFFFD);
            i += k;
            continue;
        }
        emit(cp);
        i += len + 1;
    }
}

// Drops Unicode white space (CR and LF included) at the end only.
std::string_view trim_end(std::string_view text) {
    std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return {};
    // Leading white space stays: the new length is where the trimmed view ends, measured from
    // text's start. All-space text gives an empty result.
    return text.substr(0, static_cast<size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

// Byte pairs are read little-endian; an odd last byte is dropped.
std::vector<uint16_t> utf16le_units(std::string_view bytes) {
    std::vector<uint16_t> units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return units;
}

HostsText decode_hosts_bytes(std::string_view bytes) {
    HostsText out;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        out.utf16le = true;
        auto units = utf16le_units(bytes.substr(2));
        for (size_t i = 0; i < units.size(); ++i) {
            uint32_t u = units[i];
            // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                append_utf8(out.text, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                out.text += kReplacement;
            } else {
                append_utf8(out.text, u);
            }
        }
        return out;
    }
    // UTF-8 input goes through the decoder, so ill-formed bytes become U+FFFD before the text is
    // edited.
    out.text.reserve(bytes.size());
    decode_utf8(bytes, [&out](uint32_t cp) { append_utf8(out.text, cp); });
    return out;
}

std::string encode_hosts_text(const HostsText& text) {
    // UTF-8 text is written as it stands. UTF-16 text gets the FF FE mark and each code point as
    // one or two little-endian units.
    if (!text.utf16le) return text.text;
    std::string out = "\xFF\xFE";
    out.reserve(2 + text.text.size() * 2);
    auto unit = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    decode_utf8(text.text, [&unit](uint32_t cp) {
        // Splits a code point above the BMP into a surrogate pair: 0x1F600 - 0x10000 = 0xF600
        // gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    });
    return out;
}

std::string build_blocklist_section(const std::vector<std::string>& domains) {
    std::string out;
    out += kBlocklistBeginMarker;
    out += '\n';
    out += kBlocklistHeader;
    out += '\n';
    // An empty list still writes both markers, the header and a placeholder line.
    if (domains.empty()) {
        out += kNoSitesBlockedLine;
        out += '\n';
    }
    for (const auto& entry : domains) {
        // An entry that normalize_domain rejects is left out without notice.
        if (auto domain = normalize_domain(entry)) out += fmt::format("0.0.0.0 {}\n", *domain);
    }
    out += kBlocklistEndMarker;
    out += '\n';
    return out;
}

std::string remove_blocklist_sections(std::string_view text) {
    std::string out;
    size_t pos = 0;
    while (true) {
        // For markers B and E, 'a B x B y E z' keeps 'a B x ', drops 'B y E' and then keeps ' z'.
        // An end marker with no begin marker before it since the last end is kept along with its
        // text.
        size_t end = text.find(kBlocklistEndMarker, pos);
        if (end == std::string_view::npos) break;
        // The section an end marker closes opens at the nearest begin marker
        // before it; an earlier, unclosed one is left where it stands.
        std::string_view before = text.substr(pos, end - pos);
        size_t begin = before.rfind(kBlocklistBeginMarker);
        size_t after_end = end + kBlocklistEndMarker.size();
        if (begin == std::string_view::npos) {
            out.append(text.substr(pos, after_end - pos));
        } else {
            out.append(before.substr(0, begin));
        }
        pos = after_end;
    }
    // The text after the last end marker, including any unclosed begin marker, is kept.
    out.append(text.substr(pos));
    return out;
}

std::string rewrite_hosts_text(std::string_view text, const std::vector<std::string>& domains) {
    std::string kept = remove_blocklist_sections(text);
    // Trailing white space of the kept text is trimmed, then one blank line goes before the new
    // section; empty kept text gives output starting with two newlines.
    std::string out(trim_end(kept));
    out += "\n\n";
    out += build_blocklist_section(domains);
    return out;
}

}  // namespace quorvel::plugins
