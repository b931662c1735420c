#include "platform/hosts_section.h"

#include "common/domain.h"
#include "common/text.h"

namespace quorvel::platform {

namespace {

// Drops Unicode white space (CR and LF included) at the end only.
std::string_view trim_end(std::string_view text) {
    std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return {};
    return text.substr(0, static_cast<size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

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
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                append_utf8(out.text, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                out.text += kReplacementCharacter;
            } else {
                append_utf8(out.text, u);
            }
        }
        return out;
    }
    out.text = to_valid_utf8(bytes);
    return out;
}

std::string encode_hosts_text(const HostsText& text) {
    if (!text.utf16le) return text.text;
    std::string out = "\xFF\xFE";
    out.reserve(2 + text.text.size() * 2);
    auto unit = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    decode_utf8(text.text, [&unit](uint32_t cp) {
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
    std::string out;
    size_t pos = 0;
    while (true) {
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
    out.append(text.substr(pos));
    return out;
}

std::string rewrite_hosts_text(std::string_view text, const BlocklistEntries& entries) {
    std::string kept = remove_blocklist_sections(text);
    std::string section = build_blocklist_section(entries);
    std::string_view head = trim_end(kept);
    std::string out;
    out.reserve(head.size() + 2 + section.size());
    out.append(head).append("\n\n").append(section);
    return out;
}

bool has_blocklist_section(std::string_view text) {
    return remove_blocklist_sections(text).size() != text.size();
}

}  // namespace quorvel::platform
