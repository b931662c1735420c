#include "platform/hosts_section.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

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

// The marker texts in the file's own code units.
template <typename Char>
struct MarkerTexts {
    std::basic_string<Char> begin_head;  // "# >>> quorvel:blocklist"
    std::basic_string<Char> end_head;    // "# <<< quorvel:blocklist"
    std::basic_string<Char> begin_tail;  // " >>>"
    std::basic_string<Char> end_tail;    // " <<<"
    std::basic_string<Char> uid;         // " uid="
};

template <typename Char>
std::basic_string<Char> units_of(std::string_view ascii) {
    return std::basic_string<Char>(ascii.begin(), ascii.end());
}

constexpr size_t kTailSize = 4;

template <typename Char>
const MarkerTexts<Char>& marker_texts() {
    // Each shared marker is a head and a tail with nothing between.
    static const MarkerTexts<Char> texts{units_of<Char>(kSharedBlocklistBeginMarker.substr(
                                             0, kSharedBlocklistBeginMarker.size() - kTailSize)),
                                         units_of<Char>(kSharedBlocklistEndMarker.substr(
                                             0, kSharedBlocklistEndMarker.size() - kTailSize)),
                                         units_of<Char>(" >>>"), units_of<Char>(" <<<"),
                                         units_of<Char>(" uid=")};
    return texts;
}

// A marker in the text: where it stands and whose it is (none: the shared one).
struct Marker {
    size_t pos = 0;
    size_t end = 0;
    bool begin = false;
    std::optional<uint32_t> user;
};

// The user id written in canonical decimal at `pos`, and where it ends.
template <typename Char>
std::optional<std::pair<uint32_t, size_t>> read_user(std::basic_string_view<Char> text,
                                                     size_t pos) {
    uint64_t value = 0;
    size_t at = pos;
    while (at < text.size() && at - pos < 11 && text[at] >= Char('0') && text[at] <= Char('9')) {
        value = value * 10 + static_cast<uint64_t>(text[at] - Char('0'));
        ++at;
    }
    if (at == pos || value > UINT32_MAX || (text[pos] == Char('0') && at - pos > 1)) {
        return std::nullopt;
    }
    return std::pair{static_cast<uint32_t>(value), at};
}

// The marker whose head stands at `pos`, if the rest of it follows.
template <typename Char>
std::optional<Marker> read_marker(std::basic_string_view<Char> text, size_t pos, bool begin) {
    const auto& t = marker_texts<Char>();
    const auto& tail = begin ? t.begin_tail : t.end_tail;
    size_t at = pos + (begin ? t.begin_head : t.end_head).size();
    std::basic_string_view<Char> rest = text.substr(at);
    if (rest.starts_with(tail)) return Marker{pos, at + tail.size(), begin, std::nullopt};
    if (!rest.starts_with(t.uid)) return std::nullopt;
    auto user = read_user(text, at + t.uid.size());
    if (!user || !text.substr(user->second).starts_with(tail)) return std::nullopt;
    return Marker{pos, user->second + tail.size(), begin, user->first};
}

struct Section {
    size_t begin = 0;
    size_t end = 0;  // just past the end marker
    std::optional<uint32_t> user;
};

// The complete sections in file order: each a begin marker followed, among
// the markers, directly by the end marker of the same owner.
template <typename Char>
std::vector<Section> find_sections(std::basic_string_view<Char> text) {
    constexpr size_t npos = std::basic_string_view<Char>::npos;
    const auto& t = marker_texts<Char>();
    std::vector<Section> sections;
    std::optional<Marker> open;
    size_t pos = 0;
    while (true) {
        size_t b = text.find(t.begin_head, pos);
        size_t e = text.find(t.end_head, pos);
        if (b == npos && e == npos) break;
        bool begin = b < e;
        size_t at = begin ? b : e;
        auto marker = read_marker(text, at, begin);
        if (!marker) {
            pos = at + 1;
            continue;
        }
        pos = marker->end;
        if (marker->begin) {
            // An earlier begin marker left open stays text.
            open = marker;
            continue;
        }
        if (open && open->user == marker->user) {
            sections.push_back({open->pos, marker->end, marker->user});
        }
        open.reset();
    }
    return sections;
}

template <typename Char>
void drop_trailing_space(std::basic_string<Char>& text) {
    text.resize(trim_end(std::basic_string_view<Char>(text)).size());
}

template <typename Char>
void append_after_empty_line(std::basic_string<Char>& out, std::basic_string_view<Char> section) {
    drop_trailing_space(out);
    out.append(2, static_cast<Char>('\n'));
    out.append(section);
}

// The text without the sections `drop` picks, the other sections moved after
// the rest of the text in their order, then `own` (a whole section; empty for
// none). The text as it is when nothing is dropped or added.
template <typename Char, typename Drop>
std::basic_string<Char> recompose(std::basic_string_view<Char> text, Drop drop,
                                  std::basic_string_view<Char> own) {
    std::vector<Section> sections = find_sections(text);
    if (own.empty() && std::none_of(sections.begin(), sections.end(),
                                    [&](const Section& s) { return drop(s.user); })) {
        return std::basic_string<Char>(text);
    }
    std::basic_string<Char> out;
    out.reserve(text.size() + own.size() + 2);
    size_t pos = 0;
    for (const auto& s : sections) {
        out.append(text.substr(pos, s.begin - pos));
        pos = s.end;
    }
    out.append(text.substr(pos));
    drop_trailing_space(out);
    bool kept_any = false;
    for (const auto& s : sections) {
        if (drop(s.user)) continue;
        append_after_empty_line(out, text.substr(s.begin, s.end - s.begin));
        out.push_back(static_cast<Char>('\n'));
        kept_any = true;
    }
    if (!own.empty()) {
        append_after_empty_line(out, own);
    } else if (!kept_any && !out.empty()) {
        out.push_back(static_cast<Char>('\n'));
    }
    return out;
}

// The user's own section and the shared one of earlier versions.
auto owned_by(uint32_t user) {
    return [user](std::optional<uint32_t> owner) { return !owner || *owner == user; };
}

// Those of the user, or every section for none.
auto picked_by(std::optional<uint32_t> user) {
    return [user](std::optional<uint32_t> owner) { return !user || !owner || *owner == *user; };
}

template <typename Char>
bool in_step(std::basic_string_view<Char> text, uint32_t user, std::basic_string_view<Char> wanted,
             bool nothing_to_block) {
    std::optional<Section> own;
    for (const auto& s : find_sections(text)) {
        if (!s.user) return false;
        if (*s.user != user) continue;
        if (own) return false;
        own = s;
    }
    if (!own) return nothing_to_block;
    // The wanted section ends in a line break; the one found ends at its marker.
    return wanted.size() == own->end - own->begin + 1 &&
           text.substr(own->begin, own->end - own->begin) == wanted.substr(0, wanted.size() - 1);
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

std::string blocklist_begin_marker(uint32_t user) {
    return fmt::format("# >>> quorvel:blocklist uid={} >>>", user);
}

std::string blocklist_end_marker(uint32_t user) {
    return fmt::format("# <<< quorvel:blocklist uid={} <<<", user);
}

std::string build_blocklist_section(uint32_t user, const BlocklistEntries& entries) {
    constexpr std::string_view kAddress = "0.0.0.0 ";
    std::string begin = blocklist_begin_marker(user);
    std::string end = blocklist_end_marker(user);
    size_t size =
        begin.size() + kBlocklistHeader.size() + kNoSitesBlockedLine.size() + end.size() + 4;
    for (const auto& domain : entries.domains) size += kAddress.size() + domain.size() + 1;
    std::string out;
    out.reserve(size);
    out.append(begin).append(1, '\n');
    out.append(kBlocklistHeader).append(1, '\n');
    if (entries.none_given) out.append(kNoSitesBlockedLine).append(1, '\n');
    for (const auto& domain : entries.domains) out.append(kAddress).append(domain).append(1, '\n');
    out.append(end).append(1, '\n');
    return out;
}

std::string rewrite_hosts_text(std::string_view text, uint32_t user,
                               const BlocklistEntries& entries) {
    std::string section = build_blocklist_section(user, entries);
    return recompose<char>(text, owned_by(user), section);
}

std::string rewrite_hosts_bytes(std::string_view bytes, uint32_t user,
                                const BlocklistEntries& entries) {
    if (!starts_utf16le(bytes)) return rewrite_hosts_text(bytes, user, entries);
    Units section = widen(build_blocklist_section(user, entries));
    return utf16le_bytes(
        recompose<char16_t>(utf16le_units(bytes.substr(2)), owned_by(user), section));
}

std::string remove_blocklist_bytes(std::string_view bytes, std::optional<uint32_t> user) {
    if (!starts_utf16le(bytes)) return recompose<char>(bytes, picked_by(user), {});
    Units units = utf16le_units(bytes.substr(2));
    Units out = recompose<char16_t>(units, picked_by(user), {});
    // Bytes with nothing to remove stay as they are, an odd last byte included.
    if (out == units) return std::string(bytes);
    return utf16le_bytes(out);
}

bool hosts_bytes_in_step(std::string_view bytes, uint32_t user, const BlocklistEntries& entries) {
    bool nothing_to_block = entries.domains.empty();
    if (!starts_utf16le(bytes)) {
        return in_step<char>(bytes, user, build_blocklist_section(user, entries), nothing_to_block);
    }
    return in_step<char16_t>(utf16le_units(bytes.substr(2)), user,
                             widen(build_blocklist_section(user, entries)), nothing_to_block);
}

}  // namespace quorvel::platform
