#include "platform/hosts_section.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <fmt/format.h>

#include "common/domain.h"
#include "common/text.h"

namespace quorvel::platform {

namespace {

using Units = std::u16string;
using UnitsView = std::u16string_view;

bool starts_utf16le(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

// Pairs of bytes after the mark, little-endian; an odd last byte is dropped.
Units utf16le_units(std::string_view bytes) {
    Units units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return units;
}

std::string utf16le_bytes(UnitsView units) {
    std::string out = "\xFF\xFE";
    out.reserve(2 + units.size() * 2);
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    }
    return out;
}

// Our own texts (markers, section) as UTF-16 units.
Units widen(std::string_view utf8) {
    Units out;
    decode_utf8(utf8, [&out](uint32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    });
    return out;
}

// The text up to its trailing Unicode white space (CR and LF included).
// Anything that does not decode is no white space and stays.
std::string_view trim_end(std::string_view text) {
    std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return {};
    return text.substr(0, static_cast<size_t>(trimmed.data() - text.data()) + trimmed.size());
}

UnitsView trim_end(UnitsView text) {
    int32_t end = static_cast<int32_t>(text.size());
    while (end > 0) {
        int32_t prev = end;
        UChar32 c;
        U16_PREV(text.data(), 0, prev, c);
        if (!u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return text.substr(0, static_cast<size_t>(end));
}

template <typename Char>
std::basic_string<Char> remove_sections(std::basic_string_view<Char> text,
                                        std::basic_string_view<Char> begin_marker,
                                        std::basic_string_view<Char> end_marker) {
    std::basic_string<Char> out;
    size_t pos = 0;
    while (true) {
        size_t end = text.find(end_marker, pos);
        if (end == std::basic_string_view<Char>::npos) break;
        // The section an end marker closes opens at the nearest begin marker
        // before it; an earlier, unclosed one is left where it stands.
        std::basic_string_view<Char> before = text.substr(pos, end - pos);
        size_t begin = before.rfind(begin_marker);
        size_t after_end = end + end_marker.size();
        if (begin == std::basic_string_view<Char>::npos) {
            out.append(text.substr(pos, after_end - pos));
        } else {
            out.append(before.substr(0, begin));
        }
        pos = after_end;
    }
    out.append(text.substr(pos));
    return out;
}

template <typename Char>
std::basic_string<Char> rewrite(std::basic_string_view<Char> text,
                                std::basic_string_view<Char> begin_marker,
                                std::basic_string_view<Char> end_marker,
                                std::basic_string_view<Char> section) {
    std::basic_string<Char> kept = remove_sections(text, begin_marker, end_marker);
    auto head = trim_end(std::basic_string_view<Char>(kept));
    std::basic_string<Char> out;
    out.reserve(head.size() + 2 + section.size());
    out.append(head);
    out.append(2, static_cast<Char>('\n'));
    out.append(section);
    return out;
}

struct Utf16Markers {
    Units begin;
    Units end;
};

// Widened once, for every UTF-16 file after.
const Utf16Markers& utf16_markers() {
    static const Utf16Markers markers{widen(kBlocklistBeginMarker), widen(kBlocklistEndMarker)};
    return markers;
}

Units rewrite_units(UnitsView units, const BlocklistEntries& entries) {
    const Utf16Markers& markers = utf16_markers();
    Units section = widen(build_blocklist_section(entries));
    return rewrite<char16_t>(units, markers.begin, markers.end, section);
}

// Whether any whole pair of bytes after the mark is a NUL unit.
bool has_nul_unit(std::string_view bytes) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] == '\0' && bytes[i + 1] == '\0') return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> hosts_bytes_problem(std::string_view bytes) {
    if (bytes.size() > kMaxHostsFileBytes) {
        return fmt::format("it is larger than {} bytes", kMaxHostsFileBytes);
    }
    bool binary =
        starts_utf16le(bytes) ? has_nul_unit(bytes) : bytes.find('\0') != std::string_view::npos;
    if (binary) return std::string("it holds NUL bytes, as no text file does");
    return std::nullopt;
}

BlocklistEntries blocklist_entries(const std::vector<std::string>& given) {
    BlocklistEntries entries;
    entries.none_given = given.empty();
    entries.domains.reserve(given.size());
    for (const auto& entry : given) {
        if (auto domain = normalize_domain(entry)) entries.domains.push_back(std::move(*domain));
    }
    return entries;
}

std::string build_blocklist_section(const BlocklistEntries& entries) {
    constexpr std::string_view kAddress = "0.0.0.0 ";
    size_t size = kBlocklistBeginMarker.size() + kBlocklistHeader.size() +
                  kNoSitesBlockedLine.size() + kBlocklistEndMarker.size() + 4;
    for (const auto& domain : entries.domains) size += kAddress.size() + domain.size() + 1;
    std::string out;
    out.reserve(size);
    out.append(kBlocklistBeginMarker).append(1, '\n');
    out.append(kBlocklistHeader).append(1, '\n');
    if (entries.none_given) out.append(kNoSitesBlockedLine).append(1, '\n');
    for (const auto& domain : entries.domains) out.append(kAddress).append(domain).append(1, '\n');
    out.append(kBlocklistEndMarker).append(1, '\n');
    return out;
}

std::string remove_blocklist_sections(std::string_view text) {
    return remove_sections(text, kBlocklistBeginMarker, kBlocklistEndMarker);
}

std::string rewrite_hosts_text(std::string_view text, const BlocklistEntries& entries) {
    return rewrite(text, kBlocklistBeginMarker, kBlocklistEndMarker,
                   std::string_view(build_blocklist_section(entries)));
}

std::string rewrite_hosts_bytes(std::string_view bytes, const BlocklistEntries& entries) {
    if (!starts_utf16le(bytes)) return rewrite_hosts_text(bytes, entries);
    return utf16le_bytes(rewrite_units(utf16le_units(bytes.substr(2)), entries));
}

bool hosts_bytes_in_step(std::string_view bytes, const BlocklistEntries& entries) {
    if (!starts_utf16le(bytes)) {
        if (rewrite_hosts_text(bytes, entries) == bytes) return true;
        if (!entries.domains.empty()) return false;
        return remove_blocklist_sections(bytes).size() == bytes.size();
    }
    Units units = utf16le_units(bytes.substr(2));
    if (utf16le_bytes(rewrite_units(units, entries)) == bytes) return true;
    if (!entries.domains.empty()) return false;
    const Utf16Markers& markers = utf16_markers();
    return remove_sections<char16_t>(units, markers.begin, markers.end).size() == units.size();
}

}  // namespace quorvel::platform
