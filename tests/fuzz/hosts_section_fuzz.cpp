// The hosts file's sections: a file of the administrator's lines (stray
// markers of several owners, headers and host lines among them) and whole
// sections, in UTF-8 or UTF-16LE, then several users' rewrites and removals.
// After every step each line of the administrator's is still there, in order;
// a rewrite leaves its user in step, and a removal leaves none of their
// sections. What is a section is worked out here again, line by line, apart
// from the code under test.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/domain.h"
#include "common/text.h"
#include "fuzz_check.h"
#include "platform/hosts_section.h"

using namespace quorvel;
using namespace quorvel::platform;

namespace {

// Owners for markers and for the steps of run. pick_owner can also choose none of them, which
// gives the shared markers.
constexpr std::array<uint32_t, 4> kUsers = {0, 1001, 1002, 1003};

// Names used for host lines and users' lists. is_host_line keeps only a name that normalize_domain
// returns unchanged, so any name it would rewrite stops the line from being a host line.
constexpr std::array<std::string_view, 9> kNames = {
    "a.com",     "b.org",         "x-y.net",  "A.com",        "a..com",
    "localhost", "printer.local", "10.0.0.5", "www.site.com",
};

// The empty tail is listed twice, so 2 of 7 picks add nothing. Spaces, tabs and CRs still pass
// blank_tail, while "x" stops a marker, header or host line from being recognized.
constexpr std::array<std::string_view, 7> kTrailing = {"", "", " ", "\t", "\r", " \r", "x"};

template <typename Char>
using Text = std::basic_string<Char>;

// For char the UTF-8 bytes are copied as they are. For char16_t each code point of 0x10000 or more
// is split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D and
// 0xDC00+0x200 = 0xDE00.
template <typename Char>
Text<Char> units(std::string_view utf8) {
    Text<Char> out;
    if constexpr (sizeof(Char) == 1) {
        out.assign(utf8.begin(), utf8.end());
    } else {
        decode_utf8(utf8, [&out](uint32_t cp) {
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out.push_back(static_cast<Char>(0xD800 + (cp >> 10)));
                out.push_back(static_cast<Char>(0xDC00 + (cp & 0x3FF)));
            } else {
                out.push_back(static_cast<Char>(cp));
            }
        });
    }
    return out;
}

// The pieces of a file between its LFs, the last one too (empty after a
// final LF): a last section without a line break takes the one above it, so an
// empty line just above it ends the file as an empty piece.
template <typename Char>
std::vector<Text<Char>> lines_of(const Text<Char>& text) {
    std::vector<Text<Char>> lines;
    size_t pos = 0;
    while (true) {
        size_t lf = text.find(Char('\n'), pos);
        if (lf == Text<Char>::npos) break;
        lines.push_back(text.substr(pos, lf - pos));
        pos = lf + 1;
    }
    // The piece after the last LF is always added, so "a\n" gives {"a", ""} and empty text gives
    // one empty piece.
    lines.push_back(text.substr(pos));
    return lines;
}

// Reads UTF-16LE bytes back into units starting at byte 2, which skips the two mark bytes that
// bytes_of writes without checking them. A trailing odd byte is dropped.
template <typename Char>
Text<Char> text_of(const std::string& bytes) {
    if constexpr (sizeof(Char) == 1) {
        return bytes;
    } else {
        Text<Char> out;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            out.push_back(static_cast<Char>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
        return out;
    }
}

// UTF-16 output starts with FF FE, and each unit is written low byte first, so LF becomes 0A 00.
template <typename Char>
std::string bytes_of(const Text<Char>& text) {
    if constexpr (sizeof(Char) == 1) {
        return text;
    } else {
        std::string out = "\xFF\xFE";
        for (Char u : text) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        }
        return out;
    }
}

template <typename Char>
bool starts_with_text(const Text<Char>& line, const Text<Char>& text) {
    return line.size() >= text.size() && line.compare(0, text.size(), text) == 0;
}

// Nothing but spaces, tabs and CRs from `from` on.
template <typename Char>
bool blank_tail(const Text<Char>& line, size_t from) {
    for (size_t i = from; i < line.size(); ++i) {
        if (line[i] != Char(' ') && line[i] != Char('\t') && line[i] != Char('\r')) return false;
    }
    return true;
}

// The line must be exactly the given text followed only by blanks, so the header plus " \r"
// matches but the header plus "x" does not.
template <typename Char>
bool is_exactly(const Text<Char>& line, std::string_view utf8) {
    Text<Char> text = units<Char>(utf8);
    return starts_with_text(line, text) && blank_tail(line, text.size());
}

// A marker line read from scratch: which of the two and whose (none: the shared one).
struct Marker {
    // True for the ">>>" begin form and false for the "<<<" end form.
    bool begin;
    // Set from " uid=N"; left empty when the marker has no uid, which makes it the shared marker.
    std::optional<uint32_t> user;
};

// Tries the begin head and then the end head, then an optional " uid=" with digits, then the
// matching tail, and finally only blanks. At most 11 digits are read, and a uid that is empty,
// above UINT32_MAX or has a leading zero is refused. For example "uid=0" is accepted but "uid=007"
// is not. A 12th digit stops the loop, and the tail comparison then fails on it.
template <typename Char>
std::optional<Marker> marker_of(const Text<Char>& line) {
    for (bool begin : {true, false}) {
        std::string_view head = begin ? "# >>> quorvel:blocklist" : "# <<< quorvel:blocklist";
        std::string_view tail = begin ? " >>>" : " <<<";
        Text<Char> h = units<Char>(head);
        if (!starts_with_text(line, h)) continue;
        size_t at = h.size();
        std::optional<uint32_t> user;
        Text<Char> uid = units<Char>(" uid=");
        if (line.compare(at, uid.size(), uid) == 0) {
            at += uid.size();
            size_t digits = at;
            uint64_t value = 0;
            while (at < line.size() && line[at] >= Char('0') && line[at] <= Char('9') &&
                   at - digits < 11) {
                value = value * 10 + static_cast<uint64_t>(line[at] - Char('0'));
                ++at;
            }
            if (at == digits || value > UINT32_MAX ||
                (line[digits] == Char('0') && at > digits + 1))
                return std::nullopt;
            user = static_cast<uint32_t>(value);
        }
        Text<Char> t = units<Char>(tail);
        if (line.compare(at, t.size(), t) != 0 || !blank_tail(line, at + t.size())) {
            return std::nullopt;
        }
        return Marker{begin, user};
    }
    return std::nullopt;
}

template <typename Char>
bool is_host_line(const Text<Char>& line) {
    for (std::string_view address : {"255.255.255.255 ", "0.0.0.0 "}) {
        Text<Char> a = units<Char>(address);
        if (!starts_with_text(line, a)) continue;
        size_t end = line.size();
        while (end > a.size() && (line[end - 1] == Char(' ') || line[end - 1] == Char('\t') ||
                                  line[end - 1] == Char('\r'))) {
            --end;
        }
        std::string name;
        for (size_t i = a.size(); i < end; ++i) {
            // A char line's bytes above 0x7F also land here, because a negative char becomes a
            // large value when cast to uint32_t.
            if (static_cast<uint32_t>(line[i]) >= 0x80) return false;
            name += static_cast<char>(line[i]);
        }
        return !name.empty() && normalize_domain(name) == name;
    }
    return false;
}

// Where each section stands: its first and last line, and whose.
struct Found {
    // Index of the begin marker line.
    size_t first;
    // Index of the end marker line.
    size_t last;
    std::optional<uint32_t> user;
};

// The sections, looked for from each begin marker line on.
template <typename Char>
std::vector<Found> sections_of(const std::vector<Text<Char>>& lines) {
    std::vector<Found> found;
    for (size_t i = 0; i < lines.size();) {
        auto begin = marker_of(lines[i]);
        if (!begin || !begin->begin) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        if (j >= lines.size() || !is_exactly(lines[j], kBlocklistHeader)) {
            ++i;
            continue;
        }
        ++j;
        if (j < lines.size() && is_exactly(lines[j], kNoSitesBlockedLine)) {
            ++j;
        } else {
            while (j < lines.size() && is_host_line(lines[j])) ++j;
        }
        std::optional<Marker> end;
        if (j < lines.size()) end = marker_of(lines[j]);
        // An end marker of a different owner, including shared against owned, does not close the
        // section.
        if (end && !end->begin && end->user == begin->user) {
            found.push_back({i, j, begin->user});
            i = j + 1;
        } else {
            ++i;
        }
    }
    return found;
}

// The administrator's lines: all but the sections and the empty line just above each.
template <typename Char>
std::vector<Text<Char>> admin_lines(const std::vector<Text<Char>>& lines) {
    std::vector<bool> ours(lines.size(), false);
    for (const auto& s : sections_of(lines)) {
        for (size_t i = s.first; i <= s.last; ++i) ours[i] = true;
        // Only one line above a section is claimed, and only when it is truly empty; a line
        // holding blanks stays the administrator's.
        if (s.first > 0 && lines[s.first - 1].empty()) ours[s.first - 1] = true;
    }
    std::vector<Text<Char>> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!ours[i]) out.push_back(lines[i]);
    }
    return out;
}

// A greedy subsequence test: the wanted lines must appear in order, and other lines may sit
// between them.
template <typename Char>
bool in_order_within(const std::vector<Text<Char>>& wanted, const std::vector<Text<Char>>& lines) {
    size_t at = 0;
    for (const auto& line : lines) {
        if (at < wanted.size() && line == wanted[at]) ++at;
    }
    return at == wanted.size();
}

// True when every line that marker_of accepts lies inside some section. Lines such as "x " plus a
// marker are not markers, because the head must start the line.
template <typename Char>
bool every_marker_in_a_section(const std::vector<Text<Char>>& lines) {
    std::vector<bool> ours(lines.size(), false);
    for (const auto& s : sections_of(lines)) {
        for (size_t i = s.first; i <= s.last; ++i) ours[i] = true;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!ours[i] && marker_of(lines[i])) return false;
    }
    return true;
}

std::string begin_marker(std::optional<uint32_t> user) {
    return user ? blocklist_begin_marker(*user) : std::string(kSharedBlocklistBeginMarker);
}
std::string end_marker(std::optional<uint32_t> user) {
    return user ? blocklist_end_marker(*user) : std::string(kSharedBlocklistEndMarker);
}

// The range includes kUsers.size(), and that value means the shared owner, so there are five
// outcomes.
std::optional<uint32_t> pick_owner(FuzzedDataProvider& in) {
    size_t i = in.ConsumeIntegralInRange<size_t>(0, kUsers.size());
    if (i == kUsers.size()) return std::nullopt;
    return kUsers[i];
}

std::string pick_name(FuzzedDataProvider& in) {
    return std::string(kNames[in.ConsumeIntegralInRange<size_t>(0, kNames.size() - 1)]);
}

std::string pick_trailing(FuzzedDataProvider& in) {
    return std::string(kTrailing[in.ConsumeIntegralInRange<size_t>(0, kTrailing.size() - 1)]);
}

std::string host_line(FuzzedDataProvider& in) {
    constexpr std::array<std::string_view, 4> kAddresses = {"255.255.255.255 ", "0.0.0.0 ",
                                                            "127.0.0.1 ", "0.0.0.0  "};
    return std::string(kAddresses[in.ConsumeIntegralInRange<size_t>(0, kAddresses.size() - 1)]) +
           pick_name(in) + pick_trailing(in);
}

// One or more lines of the file as the input picks them.
void add_lines(FuzzedDataProvider& in, std::vector<std::string>& lines) {
    // Values 0 to 10 are possible, and 10 falls to the default case.
    switch (in.ConsumeIntegralInRange(0, 10)) {
        case 0: {
            std::string raw = in.ConsumeRandomLengthString(40);
            // Newlines are replaced so that the random string stays a single line.
            for (char& c : raw) {
                if (c == '\n') c = ' ';
            }
            lines.push_back(raw);
            break;
        }
        case 1:
            lines.push_back(begin_marker(pick_owner(in)) + pick_trailing(in));
            break;
        case 2:
            lines.push_back(end_marker(pick_owner(in)) + pick_trailing(in));
            break;
        case 3:
            lines.push_back(std::string(kBlocklistHeader) + pick_trailing(in));
            break;
        case 4:
            lines.push_back(host_line(in));
            break;
        case 5:
            lines.push_back(std::string(kNoSitesBlockedLine) + pick_trailing(in));
            break;
        case 6:
            lines.emplace_back();
            break;
        case 7: {
            // A whole section, as this version or an earlier one wrote it.
            auto owner = pick_owner(in);
            lines.push_back(begin_marker(owner));
            lines.emplace_back(kBlocklistHeader);
            // -1 writes the no-sites line instead of hosts. 0 puts the end marker right after the
            // header.
            int hosts = in.ConsumeIntegralInRange(-1, 3);
            if (hosts < 0) lines.emplace_back(kNoSitesBlockedLine);
            for (int i = 0; i < hosts; ++i) lines.push_back(host_line(in));
            lines.push_back(end_marker(owner));
            break;
        }
        case 8:
            lines.emplace_back("127.0.0.1 localhost");
            break;
        case 9:
            // The top of a section alone, which lines further down could complete.
            lines.push_back(begin_marker(pick_owner(in)));
            lines.emplace_back(kBlocklistHeader);
            break;
        default:
            // The marker text is not at the start of the line, so it must be treated as an
            // ordinary line.
            lines.push_back("x " + begin_marker(pick_owner(in)));
            break;
    }
}

// Zero to four names; the same name may be picked more than once.
std::vector<std::string> pick_list(FuzzedDataProvider& in) {
    std::vector<std::string> list(in.ConsumeIntegralInRange<size_t>(0, 4));
    for (auto& name : list) name = pick_name(in);
    return list;
}

template <typename Char>
void run(FuzzedDataProvider& in, const std::vector<std::string>& file_lines, bool final_lf) {
    Text<Char> text;
    for (size_t i = 0; i < file_lines.size(); ++i) {
        text += units<Char>(file_lines[i]);
        // The last line gets an LF only when final_lf is set.
        if (i + 1 < file_lines.size() || final_lf) text.push_back(Char('\n'));
    }
    std::string bytes = bytes_of(text);
    // A UTF-8 file that starts like a UTF-16LE one is read as one.
    if (sizeof(Char) == 1 && bytes.starts_with("\xFF\xFE")) return;
    // Worked out once from the starting text; every later step is checked against this same list.
    const auto admin = admin_lines(lines_of(text));

    // Every section taken out leaves the administrator's lines, and only
    // empty lines besides.
    auto bare = lines_of(text_of<Char>(remove_blocklist_bytes(bytes, std::nullopt)));
    QV_FUZZ_CHECK(in_order_within(admin, bare));
    // Removing everything may only add or drop empty lines, so the counts of non-empty lines must
    // match.
    size_t non_empty = 0;
    for (const auto& line : bare) non_empty += line.empty() ? 0 : 1;
    size_t admin_non_empty = 0;
    for (const auto& line : admin) admin_non_empty += line.empty() ? 0 : 1;
    QV_FUZZ_CHECK(non_empty == admin_non_empty);

    // Between one and eight steps, ending early once the input is used up.
    int steps = in.ConsumeIntegralInRange(1, 8);
    for (int step = 0; step < steps && in.remaining_bytes() > 0; ++step) {
        uint32_t user = kUsers[in.ConsumeIntegralInRange<size_t>(0, kUsers.size() - 1)];
        int action = in.ConsumeIntegralInRange(0, 3);
        // Actions 0 and 1 rewrite, so rewriting is twice as likely. Action 2 removes the user's
        // own sections, and action 3 removes all of them.
        if (action <= 1) {
            BlocklistEntries entries = blocklist_entries(pick_list(in));
            bytes = rewrite_hosts_bytes(bytes, user, entries);
            QV_FUZZ_CHECK(hosts_bytes_in_step(bytes, user, entries));
            // Rewriting again with the same entries must leave the bytes unchanged.
            QV_FUZZ_CHECK(rewrite_hosts_bytes(bytes, user, entries) == bytes);
        } else {
            std::optional<uint32_t> whose;
            if (action == 2) whose = user;
            bytes = remove_blocklist_bytes(bytes, whose);
            for (const auto& s : sections_of(lines_of(text_of<Char>(bytes)))) {
                // Only sections owned by another user may remain. After removing all, or when a
                // shared section is left, this check always fails.
                QV_FUZZ_CHECK(whose && s.user && *s.user != *whose);
            }
        }
        // Still the administrator's: in no section, nor just above one.
        auto lines = lines_of(text_of<Char>(bytes));
        QV_FUZZ_CHECK(in_order_within(admin, admin_lines(lines)));
        // hosts_markers_left_alone must return a value exactly when some marker line lies outside
        // every section that sections_of finds.
        QV_FUZZ_CHECK(hosts_markers_left_alone(bytes).has_value() !=
                      every_marker_in_a_section(lines));
    }
}

}  // namespace

// Two bools choose UTF-16 and a final LF. Then up to 24 calls of add_lines, each adding one or
// more lines, run until the input is used up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    bool utf16 = in.ConsumeBool();
    bool final_lf = in.ConsumeBool();
    std::vector<std::string> file_lines;
    size_t count = in.ConsumeIntegralInRange<size_t>(0, 24);
    for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) add_lines(in, file_lines);
    if (utf16) {
        run<char16_t>(in, file_lines, final_lf);
    } else {
        run<char>(in, file_lines, final_lf);
    }
    return 0;
}
