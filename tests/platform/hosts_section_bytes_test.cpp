// The hosts file is the machine's: what a user's write and remove do to the
// bytes around their own section, to other users' sections, and to lines that
// only look like markers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/hosts_section.h"

namespace quorvel::platform {
namespace {

constexpr uint32_t kBytesUser = 1001;

const std::string kBytesHeader =
    "# Quorvel-managed blocklist. Don't edit by hand \xE2\x80\x94 the app rewrites this section.";

std::string bytes_section_of(const std::string& owner, const std::vector<std::string>& lines) {
    std::string out = "# >>> quorvel:blocklist" + owner + " >>>\n" + kBytesHeader + "\n";
    for (const auto& l : lines) out += l + "\n";
    return out + "# <<< quorvel:blocklist" + owner + " <<<\n";
}
std::string own(const std::vector<std::string>& lines) {
    return bytes_section_of(" uid=1001", lines);
}
std::string other(const std::vector<std::string>& lines) {
    return bytes_section_of(" uid=1002", lines);
}
std::string root(const std::vector<std::string>& lines) {
    return bytes_section_of(" uid=0", lines);
}
std::string shared(const std::vector<std::string>& lines) {
    return bytes_section_of("", lines);
}
std::string unterminated(std::string text) {
    text.pop_back();
    return text;
}

// Bytes as C escapes, so a failure shows every space and line end.
std::string shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            static const char* kHex = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string utf16le(const std::string& ascii) {
    std::string out("\xFF\xFE", 2);
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

const BlocklistEntries kEntries = blocklist_entries({"a.com", "b.org"});

// Write, then remove: every byte outside the section comes back, and the
// write put the section on lines of its own.
TEST(HostsBytesKept, WriteThenRemoveGivesBackTheFileByteForByte) {
    const std::string a = own({"255.255.255.255 a.com", "255.255.255.255 b.org"});
    struct Case {
        const char* name;
        std::string before;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"trailing white space on lines and at the end", "127.0.0.1 localhost \t\n::1 x  \n \t ",
         "127.0.0.1 localhost \t\n::1 x  \n \t \n\n" + unterminated(a)},
        {"no final line break", "127.0.0.1 localhost", "127.0.0.1 localhost\n\n" + unterminated(a)},
        {"CR LF line ends", "127.0.0.1 localhost\r\n::1 localhost\r\n",
         "127.0.0.1 localhost\r\n::1 localhost\r\n\n" + a},
        {"CR LF, the last line without one", "a\r\nb", "a\r\nb\n\n" + unterminated(a)},
        {"a lone CR at the end", "a\r", "a\r\n\n" + unterminated(a)},
        {"blank lines at the end", "a\n\n\n", "a\n\n\n\n" + a},
        {"blank lines only", "\n\n", "\n\n\n" + a},
        {"a no-break space at the end", "x\xC2\xA0\n", "x\xC2\xA0\n\n" + a},
        {"empty", "", a},
        {"another user's section, last and without a line break", "h\n\n" + unterminated(other({})),
         "h\n\n" + other({}) + "\n" + unterminated(a)},
    };
    for (const auto& c : cases) {
        std::string written = rewrite_hosts_bytes(c.before, kBytesUser, kEntries);
        EXPECT_EQ(shown(written), shown(c.written)) << c.name;
        EXPECT_EQ(shown(remove_blocklist_bytes(written, kBytesUser)), shown(c.before)) << c.name;
        EXPECT_EQ(shown(remove_blocklist_bytes(written, std::nullopt)),
                  shown(remove_blocklist_bytes(c.before, std::nullopt)))
            << c.name;
        EXPECT_TRUE(hosts_bytes_in_step(written, kBytesUser, kEntries)) << c.name;
        EXPECT_EQ(rewrite_hosts_bytes(written, kBytesUser, kEntries), written) << c.name;
        // The same file in UTF-16LE behaves unit for unit alike (ASCII cases only).
        if (c.before.find('\xC2') == std::string::npos) {
            std::string wide = rewrite_hosts_bytes(utf16le(c.before), kBytesUser, kEntries);
            EXPECT_EQ(remove_blocklist_bytes(wide, kBytesUser), utf16le(c.before)) << c.name;
        }
    }
}

// Other users' sections and the administrator's lines keep their order, so the
// line that wins for a name listed twice stays the same for everyone.
TEST(HostsBytesKept, SectionsStayWhereTheyStand) {
    const std::string admin = "10.0.0.9 dup.com\n";
    const std::string x = other({"255.255.255.255 dup.com"});
    const std::string old = own({"255.255.255.255 old.com"});
    const std::string a = own({"255.255.255.255 a.com", "255.255.255.255 b.org"});
    struct Case {
        const char* name;
        std::string before;
        std::string written;
        std::string removed;
    };
    const std::vector<Case> cases = {
        {"own section between the administrator's lines", "top\n" + old + admin,
         "top\n" + a + admin, "top\n" + admin},
        {"another user's before the administrator's line, own after",
         "top\n" + x + admin + "\n" + old + "tail\n", "top\n" + x + admin + "\n" + a + "tail\n",
         "top\n" + x + admin + "tail\n"},
        {"own before another user's", "top\n\n" + old + "\n" + x + admin,
         "top\n\n" + a + "\n" + x + admin, "top\n\n" + x + admin},
        {"a new section goes after everything", "top\n" + x + admin, "top\n" + x + admin + "\n" + a,
         "top\n" + x + admin},
        // The shared section of an earlier version becomes the user's, where it stands.
        {"the shared section mid-file", "top\n\n" + shared({"0.0.0.0 s.com"}) + admin + "\n" + x,
         "top\n\n" + a + admin + "\n" + x, "top\n" + admin + "\n" + x},
        {"own twice: the first is rewritten, the second goes", "t\n" + old + x + "\n" + old + admin,
         "t\n" + a + x + admin, "t\n" + x + admin},
        {"root's section, then the user's", "top\n" + root({"255.255.255.255 r.com"}) + old + admin,
         "top\n" + root({"255.255.255.255 r.com"}) + a + admin,
         "top\n" + root({"255.255.255.255 r.com"}) + admin},
    };
    for (const auto& c : cases) {
        std::string written = rewrite_hosts_bytes(c.before, kBytesUser, kEntries);
        EXPECT_EQ(shown(written), shown(c.written)) << c.name;
        EXPECT_EQ(shown(remove_blocklist_bytes(c.before, kBytesUser)), shown(c.removed)) << c.name;
        EXPECT_EQ(shown(remove_blocklist_bytes(written, kBytesUser)), shown(c.removed)) << c.name;
    }
}

// A marker counts only as a line of its own: the marker's text from the line's
// first byte, then nothing but spaces, tabs or a CR. Anything else is an
// ordinary line.
TEST(HostsMarkerLines, OnlyWholeLinesAreMarkers) {
    const std::string begin = "# >>> quorvel:blocklist uid=1001 >>>";
    const std::string end = "# <<< quorvel:blocklist uid=1001 <<<";
    struct Case {
        std::string begin_line;
        std::string end_line;
        bool marker;
    };
    const std::vector<Case> cases = {
        {begin, end, true},
        {begin + " \t", end + "  ", true},
        {begin + "\r", end + "\r", true},
        {begin, end + " \r", true},
        {"x " + begin, end, false},
        {" " + begin, end, false},
        {"\t" + begin, end, false},
        {begin + " x", end, false},
        {begin + ">", end, false},
        {begin, end + "w", false},
        {begin, "10.0.0.3 tv " + end, false},
        {begin, end + "\v", false},
    };
    for (const auto& c : cases) {
        const std::string file = "keep\n" + c.begin_line + "\n" + kBytesHeader +
                                 "\n255.255.255.255 a.com\n" + c.end_line + "\nafter\n";
        EXPECT_EQ(shown(remove_blocklist_bytes(file, kBytesUser)),
                  shown(c.marker ? "keep\nafter\n" : file))
            << shown(c.begin_line) << " / " << shown(c.end_line);
    }
}

// What the probe found: root wrote lines with markers in the middle, and a
// user's remove took out the administrator's lines between them.
TEST(HostsMarkerLines, MidLineMarkersWrittenByRootNeverCostTheAdministratorALine) {
    const std::string admin =
        "127.0.0.1 localhost\n"
        "10.0.0.1 nas # >>> quorvel:blocklist uid=1001 >>>\n"
        "10.0.0.2 printer\n"
        "10.0.0.3 tv # <<< quorvel:blocklist uid=1001 <<<\n"
        "10.0.0.4 fridge # >>> quorvel:blocklist >>> # <<< quorvel:blocklist <<<\n";
    EXPECT_EQ(remove_blocklist_bytes(admin, kBytesUser), admin);
    EXPECT_EQ(remove_blocklist_bytes(admin, std::nullopt), admin);
    std::string written = rewrite_hosts_bytes(admin, kBytesUser, kEntries);
    EXPECT_EQ(written, admin + "\n" + own({"255.255.255.255 a.com", "255.255.255.255 b.org"}));
    EXPECT_EQ(remove_blocklist_bytes(written, kBytesUser), admin);
    EXPECT_FALSE(hosts_bytes_in_step(admin, kBytesUser, kEntries));
}

// Files built at random from lines that matter here: the administrator's,
// white space, markers whole and broken, whole sections of several owners, in
// any line ends. A write then a remove leaves what a remove alone leaves (the
// file itself when it held nothing of the user's), nothing else moves, and the
// result is in step.
TEST(HostsBytesKept, GeneratedFilesKeepEveryByteOutsideTheUsersSection) {
    const std::vector<std::string> pieces = {
        "127.0.0.1 localhost",
        "10.0.0.1 nas  ",
        "",
        " ",
        "\t",
        "# comment \xE9",
        "# >>> quorvel:blocklist uid=1001 >>>",
        "# <<< quorvel:blocklist uid=1001 <<<",
        "# >>> quorvel:blocklist uid=1002 >>>",
        "# <<< quorvel:blocklist uid=1002 <<<",
        "# >>> quorvel:blocklist >>>",
        "# <<< quorvel:blocklist <<<",
        "x # >>> quorvel:blocklist uid=1001 >>>",
        "# <<< quorvel:blocklist uid=1001 <<< y",
        "0.0.0.0 dup.com",
        "255.255.255.255 a.com",
        kBytesHeader,
        "# (no sites blocked)",
    };
    // An earlier version's section among them.
    const std::vector<std::string> blocks = {
        own({"0.0.0.0 old.com"}), other({"255.255.255.255 x.com"}), shared({}), root({})};
    const std::vector<std::string> line_ends = {"\n", "\r\n", " \n", "\r"};
    std::mt19937 random(53);
    int without_own = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string file;
        bool has_own = false;
        int lines = static_cast<int>(random() % 12);
        for (int i = 0; i < lines; ++i) {
            if (random() % 4 == 0) {
                size_t b = random() % blocks.size();
                has_own = has_own || b == 0 || b == 2;
                file += blocks[b];
                continue;
            }
            const std::string& piece = pieces[random() % pieces.size()];
            has_own = has_own || piece.starts_with("# >>> quorvel:blocklist uid=1001") ||
                      piece.starts_with("# >>> quorvel:blocklist >>>");
            file += piece + line_ends[random() % line_ends.size()];
        }
        if (random() % 3 == 0 && !file.empty()) file.pop_back();

        std::string written = rewrite_hosts_bytes(file, kBytesUser, kEntries);
        std::string removed = remove_blocklist_bytes(file, kBytesUser);
        std::string all_removed = remove_blocklist_bytes(file, std::nullopt);
        if (!has_own) {
            ++without_own;
            ASSERT_EQ(shown(removed), shown(file));
        }
        // Lines that meet where a section went never make one of their own.
        ASSERT_EQ(shown(remove_blocklist_bytes(removed, kBytesUser)), shown(removed))
            << shown(file);
        ASSERT_EQ(shown(remove_blocklist_bytes(all_removed, std::nullopt)), shown(all_removed))
            << shown(file);
        ASSERT_EQ(shown(remove_blocklist_bytes(written, kBytesUser)), shown(removed))
            << shown(file);
        ASSERT_TRUE(hosts_bytes_in_step(written, kBytesUser, kEntries)) << shown(file);
        ASSERT_EQ(rewrite_hosts_bytes(written, kBytesUser, kEntries), written) << shown(file);
        // Every section removed, written or not, comes to the same file.
        ASSERT_EQ(shown(remove_blocklist_bytes(written, std::nullopt)), shown(all_removed))
            << shown(file);
    }
    EXPECT_GT(without_own, 100);
}

// The scan is one pass: a file of nothing but begin markers that nothing
// closes is rewritten and removed like any other (the time is in bench/).
TEST(HostsMarkerLines, UnclosedBeginMarkersAreOrdinaryLines) {
    std::string file;
    for (uint32_t user = 0; user < 20000; ++user) file += blocklist_begin_marker(user) + "\n";
    std::string written = rewrite_hosts_bytes(file, kBytesUser, kEntries);
    EXPECT_EQ(written, file + "\n" + own({"255.255.255.255 a.com", "255.255.255.255 b.org"}));
    EXPECT_EQ(remove_blocklist_bytes(written, kBytesUser), file);
}

}  // namespace
}  // namespace quorvel::platform
