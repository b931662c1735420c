#include "platform/hosts_section.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <type_traits>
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

// Our own texts in the file's own code units.
template <typename Char>
std::basic_string<Char> units_of(std::string_view utf8) {
    if constexpr (std::is_same_v<Char, char>) {
        return std::string(utf8);
    } else {
        return widen(utf8);
    }
}

// The texts of the lines a writer of ours writes, in the file's own code units.
template <typename Char>
struct OwnTexts {
    std::basic_string<Char> begin_head;  // "# >>> quorvel:blocklist"
    std::basic_string<Char> end_head;    // "# <<< quorvel:blocklist"
    std::basic_string<Char> begin_tail;  // " >>>"
    std::basic_string<Char> end_tail;    // " <<<"
    std::basic_string<Char> uid;         // " uid="
    std::basic_string<Char> header;
    std::basic_string<Char> no_sites;
    // What a host line starts with: this version's address, then earlier versions'.
    std::array<std::basic_string<Char>, 2> addresses;
};

constexpr size_t kTailSize = 4;

template <typename Char>
const OwnTexts<Char>& own_texts() {
    // Each shared marker is a head and a tail with nothing between.
    static const OwnTexts<Char> texts{units_of<Char>(kSharedBlocklistBeginMarker.substr(
                                          0, kSharedBlocklistBeginMarker.size() - kTailSize)),
                                      units_of<Char>(kSharedBlocklistEndMarker.substr(
                                          0, kSharedBlocklistEndMarker.size() - kTailSize)),
                                      units_of<Char>(" >>>"),
                                      units_of<Char>(" <<<"),
                                      units_of<Char>(" uid="),
                                      units_of<Char>(kBlocklistHeader),
                                      units_of<Char>(kNoSitesBlockedLine),
                                      {units_of<Char>(fmt::format("{} ", kBlockedAddress)),
                                       units_of<Char>(fmt::format("{} ", kEarlierBlockedAddress))}};
    return texts;
}

// A marker line: which of the two and whose (none: the shared one).
struct Marker {
    bool begin = false;
    std::optional<uint32_t> user;
};

// The user id written in canonical decimal at the start of `text`, and its length.
template <typename Char>
std::optional<std::pair<uint32_t, size_t>> read_user(std::basic_string_view<Char> text) {
    uint64_t value = 0;
    size_t at = 0;
    while (at < text.size() && at < 11 && text[at] >= Char('0') && text[at] <= Char('9')) {
        value = value * 10 + static_cast<uint64_t>(text[at] - Char('0'));
        ++at;
    }
    if (at == 0 || value > UINT32_MAX || (text[0] == Char('0') && at > 1)) return std::nullopt;
    return std::pair{static_cast<uint32_t>(value), at};
}

template <typename Char>
bool is_trailing_space(Char c) {
    return c == Char(' ') || c == Char('\t') || c == Char('\r');
}

// What editors and line-end conversions leave after a line of ours; nothing else may follow it.
template <typename Char>
bool only_trailing_space(std::basic_string_view<Char> rest) {
    return std::all_of(rest.begin(), rest.end(), is_trailing_space<Char>);
}

// The marker that `line` (without its LF) is: it starts the line, and only
// spaces, tabs or a CR follow it. A marker anywhere else in a line is text.
template <typename Char>
std::optional<Marker> read_marker_line(std::basic_string_view<Char> line) {
    const auto& t = own_texts<Char>();
    bool begin = line.starts_with(t.begin_head);
    if (!begin && !line.starts_with(t.end_head)) return std::nullopt;
    const auto& tail = begin ? t.begin_tail : t.end_tail;
    std::basic_string_view<Char> rest = line.substr(t.begin_head.size());
    std::optional<uint32_t> user;
    if (rest.starts_with(t.uid)) {
        auto read = read_user(rest.substr(t.uid.size()));
        if (!read) return std::nullopt;
        user = read->first;
        rest = rest.substr(t.uid.size() + read->second);
    }
    if (!rest.starts_with(tail) || !only_trailing_space(rest.substr(tail.size()))) {
        return std::nullopt;
    }
    return Marker{begin, user};
}

// Whether `line` is `text` alone, but for what line-end conversions leave.
template <typename Char>
bool is_line_of(std::basic_string_view<Char> line, const std::basic_string<Char>& text) {
    return line.starts_with(text) && only_trailing_space(line.substr(text.size()));
}

// A line giving a name the writer's address, this version's or an earlier
// one's: the name as normalize_domain gives it back, and nothing else.
template <typename Char>
bool is_host_line(std::basic_string_view<Char> line) {
    constexpr size_t kMaxName = 253;
    for (const auto& address : own_texts<Char>().addresses) {
        if (!line.starts_with(address)) continue;
        std::basic_string_view<Char> name = line.substr(address.size());
        while (!name.empty() && is_trailing_space(name.back())) name.remove_suffix(1);
        if (name.empty() || name.size() > kMaxName) return false;
        std::string ascii;
        ascii.reserve(name.size());
        for (Char c : name) {
            if (static_cast<uint32_t>(c) >= 0x80) return false;
            ascii += static_cast<char>(c);
        }
        return normalize_domain(ascii) == ascii;
    }
    return false;
}

// How far a section under way has come: after its begin marker, its header,
// one or more host lines, or the line that says nothing is blocked.
enum class Phase : uint8_t { None, Begun, Headed, Listing, Unblocked };

// The section under way, if any, and whose it is.
struct Open {
    Phase phase = Phase::None;
    std::optional<uint32_t> user;
};

// Where the section under way goes with its next line: its new phase, None
// once the line is its end marker, or no phase when the line breaks it.
template <typename Char>
std::optional<Phase> follow(const Open& open, std::basic_string_view<Char> line,
                            const std::optional<Marker>& marker) {
    const auto& t = own_texts<Char>();
    switch (open.phase) {
        case Phase::None:
            return std::nullopt;
        case Phase::Begun:
            if (is_line_of(line, t.header)) return Phase::Headed;
            return std::nullopt;
        case Phase::Headed:
            if (is_line_of(line, t.no_sites)) return Phase::Unblocked;
            [[fallthrough]];
        case Phase::Listing:
            if (is_host_line(line)) return Phase::Listing;
            [[fallthrough]];
        case Phase::Unblocked:
            if (marker && !marker->begin && marker->user == open.user) return Phase::None;
            return std::nullopt;
    }
    return std::nullopt;
}

// Whether `line` carries the section under way on: no break may come before it.
template <typename Char>
bool carries_on(const Open& open, std::basic_string_view<Char> line) {
    return follow(open, line, read_marker_line(line)).has_value();
}

// A section's lines: from its begin marker's line to its end marker's, whose
// LF (if it has one) lies between `end` and `next`.
struct Section {
    size_t begin = 0;
    size_t end = 0;   // where the end marker's line ends, before its LF
    size_t next = 0;  // where the line after it starts
    std::optional<uint32_t> user;
    // The section under way just above the lines its removal takes, which the
    // lines after it could carry on once they are gone.
    Open above;
};

// A marker line that makes no section, with the end marker of the same owner
// that came next when what lay between was not ours.
struct LeftAlone {
    size_t line = 0;  // counted from 1
    bool begin = false;
    std::optional<uint32_t> user;
    std::optional<size_t> end_line;
};

// The sections in file order, in one pass over the lines, each telling
// `left_alone` of the marker lines that make none.
template <typename Char, typename LeftAloneSink>
std::vector<Section> find_sections(std::basic_string_view<Char> text, LeftAloneSink&& left_alone) {
    constexpr size_t npos = std::basic_string_view<Char>::npos;
    std::vector<Section> sections;
    Open open;
    size_t open_at = 0;
    Open open_above;
    // What came just before: the state ahead of the previous line, and whether that was empty.
    Open before_previous;
    bool previous_empty = false;
    // The last begin marker line not yet part of a section, if no marker came after it.
    std::optional<LeftAlone> last_begin;
    size_t line_number = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t lf = text.find(Char('\n'), pos);
        size_t end = lf == npos ? text.size() : lf;
        size_t next = lf == npos ? text.size() : lf + 1;
        ++line_number;
        std::basic_string_view<Char> line = text.substr(pos, end - pos);
        Open before = open;
        auto marker = read_marker_line(line);
        if (auto phase = follow(open, line, marker)) {
            open.phase = *phase;
            if (*phase == Phase::None) {
                sections.push_back({open_at, end, next, open.user, open_above});
                last_begin.reset();
            }
        } else {
            open = {};
            if (marker && marker->begin) {
                if (last_begin) left_alone(*last_begin);
                last_begin = LeftAlone{line_number, true, marker->user, std::nullopt};
                open = {Phase::Begun, marker->user};
                open_at = pos;
                // Its removal takes the empty line above it too.
                open_above = previous_empty ? before_previous : before;
            } else if (marker) {
                if (last_begin && last_begin->user == marker->user) {
                    last_begin->end_line = line_number;
                    left_alone(*last_begin);
                } else {
                    if (last_begin) left_alone(*last_begin);
                    left_alone(LeftAlone{line_number, false, marker->user, std::nullopt});
                }
                last_begin.reset();
            }
        }
        before_previous = before;
        previous_empty = end == pos;
        pos = next;
    }
    if (last_begin) left_alone(*last_begin);
    return sections;
}

template <typename Char>
std::vector<Section> find_sections(std::basic_string_view<Char> text) {
    return find_sections(text, [](const LeftAlone&) {});
}

// Where a section's removal starts: its first line, or the empty line (a lone
// LF) above it, which is what appending it put there.
template <typename Char>
size_t removal_start(std::basic_string_view<Char> text, size_t begin, size_t floor) {
    bool empty_above = begin >= 1 && begin - 1 >= floor && text[begin - 1] == Char('\n') &&
                       (begin == 1 || text[begin - 2] == Char('\n'));
    return empty_above ? begin - 1 : begin;
}

// A section added to the end of the text: on lines of its own after one
// empty line. A text without a final LF gets one before it, and the section
// then goes without one, so that its removal gives the text back as it was.
template <typename Char>
void append_section(std::basic_string<Char>& out, std::basic_string_view<Char> section) {
    constexpr Char kLf = Char('\n');
    if (out.empty()) {
        out.append(section);
    } else if (out.back() == kLf) {
        out.push_back(kLf);
        out.append(section);
    } else {
        out.append(2, kLf);
        out.append(section.substr(0, section.size() - 1));
    }
}

// The text without the sections `drop` picks, or with the first of them
// replaced by `own` (a whole section ending in LF; empty for none) where it
// stands; `own` goes at the end when none is picked. Every other byte stays,
// and the text keeps ending (or not) in a line break.
//
// Lines that met around a section taken out could make a section of their
// own, which the next write would take for ours: an administrator's begin
// marker and header above it and an end marker below. An empty line then
// stays between them, so no write ever takes a line it did not write.
template <typename Char, typename Drop>
std::basic_string<Char> recompose(std::basic_string_view<Char> text, Drop drop,
                                  std::basic_string_view<Char> own) {
    std::basic_string<Char> out;
    out.reserve(text.size() + own.size() + 2);
    size_t pos = 0;
    bool replaced = false;
    bool dropped_last_line = false;
    // The section under way above what was taken out, while no kept line has followed.
    std::optional<Open> gap;
    // The kept text up to `upto`, after a break if its first line would carry on `gap`.
    auto keep = [&](size_t upto) {
        if (pos == upto) return;
        if (gap) {
            std::basic_string_view<Char> line = text.substr(pos, upto - pos);
            line = line.substr(0, line.find(Char('\n')));
            if (carries_on(*gap, line)) out.push_back(Char('\n'));
            gap.reset();
        }
        out.append(text.substr(pos, upto - pos));
    };
    const std::vector<Section> sections = find_sections(text);
    // Whether the sections taken out from the i-th on, each right after the
    // last, are followed at once by one that stays.
    auto kept_section_follows = [&](size_t i) {
        for (; i + 1 < sections.size(); ++i) {
            const Section& next = sections[i + 1];
            if (removal_start(text, next.begin, sections[i].next) != sections[i].next) return false;
            if (!drop(next.user)) return next.begin == sections[i].next;
        }
        return false;
    };
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        if (!drop(s.user)) continue;
        if (!own.empty() && !replaced) {
            // The end marker's line break, or its lack of one, stays.
            keep(s.begin);
            gap.reset();
            out.append(own.substr(0, own.size() - 1));
            pos = s.end;
            replaced = true;
            continue;
        }
        size_t from = removal_start(text, s.begin, pos);
        if (from != pos || !gap) {
            // A section right after those taken out takes the empty line above
            // them for its own; else a later removal of it would take the line
            // above that, which may be the administrator's.
            bool keep_empty_line = from != s.begin && kept_section_follows(i);
            if (keep_empty_line) from = s.begin;
            keep(from);
            gap = keep_empty_line ? Open{} : s.above;
        }
        pos = s.next;
        dropped_last_line = s.next == s.end;
    }
    keep(text.size());
    // The line above a last section that had no LF becomes the last, without one.
    if (dropped_last_line && !out.empty() && out.back() == Char('\n')) out.pop_back();
    if (!own.empty() && !replaced) append_section(out, own);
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
    // The wanted section ends in a line break; the one found ends at its marker's line end.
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
        auto domain = normalize_domain(entry);
        if (domain && !is_local_or_special_use_name(*domain)) {
            entries.domains.push_back(std::move(*domain));
        }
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
    const std::string address = fmt::format("{} ", kBlockedAddress);
    std::string begin = blocklist_begin_marker(user);
    std::string end = blocklist_end_marker(user);
    size_t size =
        begin.size() + kBlocklistHeader.size() + kNoSitesBlockedLine.size() + end.size() + 4;
    for (const auto& domain : entries.domains) size += address.size() + domain.size() + 1;
    std::string out;
    out.reserve(size);
    out.append(begin).append(1, '\n');
    out.append(kBlocklistHeader).append(1, '\n');
    if (entries.none_given) out.append(kNoSitesBlockedLine).append(1, '\n');
    for (const auto& domain : entries.domains) out.append(address).append(domain).append(1, '\n');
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

std::optional<std::string> hosts_markers_left_alone(std::string_view bytes) {
    constexpr size_t kNamed = 8;
    std::vector<std::string> named;
    size_t more = 0;
    auto whose = [](std::optional<uint32_t> user) {
        return user ? fmt::format("uid {}'s", *user) : std::string("the shared");
    };
    auto note = [&](const LeftAlone& m) {
        if (named.size() == kNamed) {
            ++more;
        } else if (m.end_line) {
            named.push_back(fmt::format(
                "lines {} and {} ({} markers) hold something other than what Quorvel writes "
                "between them",
                m.line, *m.end_line, whose(m.user)));
        } else {
            named.push_back(fmt::format("line {} ({} {} marker) has no partner", m.line,
                                        whose(m.user), m.begin ? "begin" : "end"));
        }
    };
    if (starts_utf16le(bytes)) {
        Units units = utf16le_units(bytes.substr(2));
        find_sections<char16_t>(units, note);
    } else {
        find_sections<char>(bytes, note);
    }
    if (named.empty()) return std::nullopt;
    std::string out =
        fmt::format("blocklist marker lines left as they are, since they make no section: {}",
                    fmt::join(named, "; "));
    if (more > 0) out += fmt::format("; and {} more", more);
    out += '.';
    return out;
}

}  // namespace quorvel::platform
