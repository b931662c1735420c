/*
 * Checks the functions that rewrite, remove, compare and vet a hosts file against hand-built
 * expected files. Helpers lay out a section as begin marker, fixed header, host lines and end
 * marker, and each table-driven test passes a before text through one function and compares the
 * result. Many loops run a rewrite again on its own output to check that it changes nothing.
 * UTF-16LE inputs are built by decoding the UTF-8 text with decode_utf8, keeping each code point
 * as one 16-bit unit, packing the units low byte first and putting the FF FE mark in front. The
 * expected sections are always built for uid 1001, so kUser has to stay 1001.
 */
#include "platform/hosts_section.h"

#include <gtest/gtest.h>

#include "common/text.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

// Has to equal kBlocklistHeader byte for byte. It is 82 bytes, three of them the non-ASCII
// sequence in the middle, and any change here breaks every expected section at once.
const std::string kHeader =
    "# Quorvel-managed blocklist. Don't edit by hand \xE2\x80\x94 the app rewrites this section.";

// Whose sections the tests write, and another user's on the same machine.
constexpr uint32_t kUser = 1001;
// Second user, used where two owners write to and remove from one file in turn.
constexpr uint32_t kOther = 1002;

// The owner text goes straight after "quorvel:blocklist", so it carries its own leading space ("
// uid=1001"), and an empty owner gives the shared markers with no uid. Every line ends in "\n",
// the end marker too, so a case that expects no final line break cuts the last byte off with
// substr.
std::string section_of(const std::string& owner, const std::vector<std::string>& lines) {
    std::string out = "# >>> quorvel:blocklist" + owner + " >>>\n" + kHeader + "\n";
    for (const auto& l : lines) out += l + "\n";
    return out + "# <<< quorvel:blocklist" + owner + " <<<\n";
}
std::string section(const std::vector<std::string>& lines) {
    // Hard-wired to uid 1001 rather than built from kUser; the two must agree.
    return section_of(" uid=1001", lines);
}
std::string other_section(const std::vector<std::string>& lines) {
    // Uses uid 1002, the same owner as kOther.
    return section_of(" uid=1002", lines);
}
// What earlier versions wrote for everyone.
std::string shared_section(const std::vector<std::string>& lines) {
    return section_of("", lines);
}

// What a UTF-16LE file holds after the mark: our own text as units.
std::string utf16le(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) {
        // Low byte first, then high: u'a' (0x61) gives the bytes 61 00, and the lone surrogate
        // 0xD83D gives 3D D8. No FF FE mark is added; callers put it in front.
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

TEST(BlocklistSection, HeaderAndMarkersAreTheFixedBytes) {
    // The shared begin marker "# >>> quorvel:blocklist >>>" is 6 + 17 + 4 = 27 bytes. These sizes
    // pin the fixed texts, so a changed space or character shows up here first.
    EXPECT_EQ(kSharedBlocklistBeginMarker.size(), 27u);
    EXPECT_EQ(kSharedBlocklistEndMarker.size(), 27u);
    EXPECT_EQ(kBlocklistHeader.size(), 82u);
    EXPECT_EQ(std::string(kBlocklistHeader), kHeader);
    // The uid is written in plain decimal across the whole 32-bit range, from 0 to 4294967295.
    EXPECT_EQ(blocklist_begin_marker(0), "# >>> quorvel:blocklist uid=0 >>>");
    EXPECT_EQ(blocklist_end_marker(4294967295u), "# <<< quorvel:blocklist uid=4294967295 <<<");
}

TEST(BlocklistSection, LinesFollowTheList) {
    struct Case {
        std::vector<std::string> domains;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{}, {"# (no sites blocked)"}},
        // Kept in list order, duplicates kept, unusable entries skipped silently.
        {{"Example.COM ", "bad entry.com", "example.com", "a.org"},
         {"255.255.255.255 example.com", "255.255.255.255 example.com", "255.255.255.255 a.org"}},
        // Entries, none usable: only markers and header.
        {{"localhost", "x..y"}, {}},
        // Names of this machine or the local network are never written.
        {{"printer.local", "10.0.0.5", "a.com", "db.corp.internal", "localhost.localdomain"},
         {"255.255.255.255 a.com"}},
        {{"www.site.com"}, {"255.255.255.255 www.site.com"}},
    };
    for (const auto& c : cases) {
        // build_blocklist_section with kUser is compared against section(), which always writes
        // uid 1001.
        EXPECT_EQ(build_blocklist_section(kUser, blocklist_entries(c.domains)), section(c.lines))
            << testing::PrintToString(c.domains);
    }
}

TEST(HostsRewrite, KeepsTheUsersTextAndPutsANewSectionLast) {
    const std::string a = section({"255.255.255.255 a.com"});
    // The section without its final "\n", as a rewrite appends it to a file that had no final line
    // break: the rewrite adds "\n\n" first and drops the section's own last byte, so the file
    // still ends without one.
    const std::string a_unterminated = a.substr(0, a.size() - 1);
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // A section already in the file is replaced where it stands. Markers that do not start a line,
    // or an end marker above any begin, stay as text, and the new section then goes after an empty
    // line.
    const std::vector<Case> cases = {
        {"no markers", "127.0.0.1 localhost\n\n \t\n", "127.0.0.1 localhost\n\n \t\n\n" + a},
        {"empty file", "", a},
        {"white space only", " \r\n\n", " \r\n\n\n" + a},
        {"no final line break", "127.0.0.1 localhost", "127.0.0.1 localhost\n\n" + a_unterminated},
        // Rewritten where it stands.
        {"section mid-file", "top\n" + section({"255.255.255.255 old.com"}) + "tail\n",
         "top\n" + a + "tail\n"},
        {"marker inside a line",
         "x # >>> quorvel:blocklist uid=1001 >>> y\nz # <<< quorvel:blocklist uid=1001 <<<w\n",
         "x # >>> quorvel:blocklist uid=1001 >>> y\nz # <<< quorvel:blocklist uid=1001 <<<w\n\n" +
             a},
        {"CRLF outside", "a\r\nb\r\n", "a\r\nb\r\n\n" + a},
        // A hand edit that put an end marker first: kept as text, nothing doubled.
        {"end before begin",
         "u1\n# <<< quorvel:blocklist uid=1001 <<<\nu2\n" + section({"255.255.255.255 old.com"}),
         "u1\n# <<< quorvel:blocklist uid=1001 <<<\nu2\n" + a},
    };
    for (const auto& c : cases) {
        // The same entries ({"a.com"}) are used in every case, so only the surroundings differ.
        EXPECT_EQ(rewrite_hosts_text(c.before, kUser, blocklist_entries({"a.com"})), c.after)
            << c.name;
    }
}

TEST(HostsRewrite, AnUnclosedBeginMarkerNeverSwallowsTheUsersLines) {
    const std::string user =
        "127.0.0.1 localhost\n# >>> quorvel:blocklist uid=1001 >>>\n10.0.0.1 nas\n";
    std::string once = rewrite_hosts_text(user, kUser, blocklist_entries({"a.com"}));
    EXPECT_EQ(once, user + "\n" + section({"255.255.255.255 a.com"}));
    // The next rewrite pairs the new end marker with the new begin marker,
    // not with the stale one above the user's line.
    std::string twice = rewrite_hosts_text(once, kUser, blocklist_entries({"b.com"}));
    EXPECT_EQ(twice, user + "\n" + section({"255.255.255.255 b.com"}));
    // A third rewrite with the same list returns its input unchanged, so repeated writes neither
    // move nor grow the section.
    EXPECT_EQ(rewrite_hosts_text(twice, kUser, blocklist_entries({"b.com"})), twice);
}

TEST(HostsRewrite, EachUserRewritesOnlyTheirOwnSection) {
    const std::string base = "127.0.0.1 localhost\n";
    const std::string a = section({"255.255.255.255 a.com"});
    const std::string old = section({"255.255.255.255 old.com"});
    const std::string x = other_section({"255.255.255.255 x.com"});
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // Only whole sections of this user or of the shared owner are taken. Another user's is kept
    // and the new one appended after it, a second copy of the user's own is dropped, and markers
    // of mismatched owners or an unclosed one stay as text. Owner ids match only in plain decimal
    // within 32 bits, so "uid=01001" and "uid=4294967296" are not the user's and get a section
    // appended after them.
    const std::vector<Case> cases = {
        {"none", base, base + "\n" + a},
        {"the shared one of an earlier version", base + "\n" + shared_section({"0.0.0.0 s.com"}),
         base + "\n" + a},
        {"another user's", base + "\n" + x, base + "\n" + x + "\n" + a},
        {"own, then another user's", base + "\n" + old + "\n" + x, base + "\n" + a + "\n" + x},
        // The shared one is taken over where it stands; the user's own goes.
        {"shared, another user's and own", base + "\n" + shared_section({}) + "\n" + x + "\n" + old,
         base + "\n" + a + "\n" + x},
        {"another user's mid-file", "top\n" + x + "tail\n", "top\n" + x + "tail\n\n" + a},
        {"own twice", base + "\n" + old + "\n" + old, base + "\n" + a},
        // Damage stays the user's text: nothing outside a whole section is lost.
        {"another user's begin marker unclosed",
         base + "# >>> quorvel:blocklist uid=1002 >>>\nnas\n" + old,
         base + "# >>> quorvel:blocklist uid=1002 >>>\nnas\n" + a},
        {"begin and end of different users",
         base + "# >>> quorvel:blocklist uid=1001 >>>\nnas\n# <<< quorvel:blocklist uid=1002 <<<\n",
         base +
             "# >>> quorvel:blocklist uid=1001 >>>\nnas\n# <<< quorvel:blocklist uid=1002 <<<\n\n" +
             a},
        {"a user id not in its plain form",
         base +
             "# >>> quorvel:blocklist uid=01001 >>>\nnas\n# <<< quorvel:blocklist uid=01001 <<<\n",
         base +
             "# >>> quorvel:blocklist uid=01001 >>>\nnas\n# <<< quorvel:blocklist uid=01001 "
             "<<<\n\n" +
             a},
        {"a user id past 32 bits",
         base + "# >>> quorvel:blocklist uid=4294967296 >>>\n# <<< quorvel:blocklist "
                "uid=4294967296 <<<",
         base +
             "# >>> quorvel:blocklist uid=4294967296 >>>\n# <<< quorvel:blocklist uid=4294967296 "
             "<<<" +
             "\n\n" + a.substr(0, a.size() - 1)},
    };
    for (const auto& c : cases) {
        std::string after = rewrite_hosts_text(c.before, kUser, blocklist_entries({"a.com"}));
        EXPECT_EQ(after, c.after) << c.name;
        // Rewriting the output again with the same list must give it back unchanged.
        EXPECT_EQ(rewrite_hosts_text(after, kUser, blocklist_entries({"a.com"})), after) << c.name;
    }
}

TEST(HostsRewrite, TwoUsersTakingTurnsNeitherLoseNorGrowTheFile) {
    std::string text = "127.0.0.1 localhost\n";
    // After the first round each user's section already sits in the file, so later rounds only
    // rewrite in place; the expected file is base, an empty line, uid 1001's section, an empty
    // line, uid 1002's.
    for (int round = 0; round < 3; ++round) {
        text = rewrite_hosts_text(text, kUser, blocklist_entries({"a.com"}));
        text = rewrite_hosts_text(text, kOther, blocklist_entries({"x.com"}));
    }
    EXPECT_EQ(text, "127.0.0.1 localhost\n\n" + section({"255.255.255.255 a.com"}) + "\n" +
                        other_section({"255.255.255.255 x.com"}));
}

// Between two markers of one owner only the lines a writer of ours writes
// make a section; anything else leaves the markers and all between them to
// the administrator, whatever is written or removed.
TEST(HostsSectionLines, OnlyWhatAWriterOfOursWritesMakesASection) {
    const std::string begin = "# >>> quorvel:blocklist uid=1001 >>>";
    const std::string end = "# <<< quorvel:blocklist uid=1001 <<<";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool section;
    };
    const std::vector<Case> cases = {
        {"the header alone", {kHeader}, true},
        {"nothing blocked", {kHeader, "# (no sites blocked)"}, true},
        {"this version's and an earlier one's host lines",
         {kHeader, "255.255.255.255 a.com", "0.0.0.0 b.org"},
         true},
        {"what line-end conversions leave",
         {kHeader + " \t\r", "0.0.0.0 a.com\r", "255.255.255.255 b.org  ", "0.0.0.0 c.net\t"},
         true},
        {"a local name an earlier version wrote", {kHeader, "0.0.0.0 printer.local"}, true},
        {"no header", {}, false},
        {"host lines without the header", {"0.0.0.0 a.com"}, false},
        {"the header twice", {kHeader, kHeader}, false},
        {"the header indented", {" " + kHeader}, false},
        {"the header with more after it", {kHeader + " x"}, false},
        {"the administrator's host line", {kHeader, "127.0.0.1 localhost"}, false},
        {"another address", {kHeader, "10.0.0.1 a.com"}, false},
        {"two spaces after the address", {kHeader, "0.0.0.0  a.com"}, false},
        {"a tab after the address", {kHeader, "255.255.255.255\ta.com"}, false},
        {"a name not in its normal form", {kHeader, "0.0.0.0 A.com"}, false},
        {"a name that is no host name", {kHeader, "0.0.0.0 a..com"}, false},
        {"a single label", {kHeader, "255.255.255.255 localhost"}, false},
        {"two names on one line", {kHeader, "0.0.0.0 a.com b.com"}, false},
        {"a comment after the name", {kHeader, "0.0.0.0 a.com # mine"}, false},
        {"a vertical tab after the name", {kHeader, "0.0.0.0 a.com\v"}, false},
        {"an address alone", {kHeader, "0.0.0.0 "}, false},
        {"nothing blocked, then a host line",
         {kHeader, "# (no sites blocked)", "0.0.0.0 a.com"},
         false},
        {"a host line, then nothing blocked",
         {kHeader, "0.0.0.0 a.com", "# (no sites blocked)"},
         false},
        {"nothing blocked twice", {kHeader, "# (no sites blocked)", "# (no sites blocked)"}, false},
        {"an empty line", {kHeader, "", "0.0.0.0 a.com"}, false},
        {"a comment", {kHeader, "# keep this"}, false},
    };
    const auto entries = blocklist_entries({"a.com"});
    const std::string a = section({"255.255.255.255 a.com"});
    for (const auto& c : cases) {
        // The file is "top", the marker pair around the case's lines, then "tail". A section is
        // replaced where it stands; otherwise the file is left whole and a new section goes after
        // an empty line.
        std::string file = "top\n" + begin + "\n";
        for (const auto& l : c.lines) file += l + "\n";
        file += end + "\ntail\n";
        EXPECT_EQ(rewrite_hosts_text(file, kUser, entries),
                  c.section ? "top\n" + a + "tail\n" : file + "\n" + a)
            << c.name;
        EXPECT_EQ(remove_blocklist_bytes(file, kUser), c.section ? "top\ntail\n" : file) << c.name;
        // With no user given, removal still takes a whole section of uid 1001 and leaves a
        // non-section untouched.
        EXPECT_EQ(remove_blocklist_bytes(file, std::nullopt), c.section ? "top\ntail\n" : file)
            << c.name;
        // hosts_markers_left_alone reports a message exactly for the files whose markers make no
        // section.
        EXPECT_EQ(hosts_markers_left_alone(file).has_value(), !c.section) << c.name;
        // The same in UTF-16LE.
        std::u16string wide;
        // Each code point the decoder reports is appended as one 16-bit unit, so the UTF-16LE
        // checks below run on the same lines.
        decode_utf8(file, [&wide](uint32_t cp) { wide += static_cast<char16_t>(cp); });
        const std::string mark("\xFF\xFE", 2);
        EXPECT_EQ(remove_blocklist_bytes(mark + utf16le(wide), kUser),
                  c.section ? mark + utf16le(u"top\ntail\n") : mark + utf16le(wide))
            << c.name;
        EXPECT_EQ(hosts_markers_left_alone(mark + utf16le(wide)).has_value(), !c.section) << c.name;
    }
}

// Another user's markers around the administrator's lines once made them part
// of that user's section; now every user's writes leave them.
TEST(HostsSectionLines, MarkersAroundTheAdministratorsLinesTakeNothingFromThem) {
    // uid 1002's markers hold the header but then the administrator's localhost line, and the
    // shared markers hold no header, so neither pair is a section. Both users' rewrites therefore
    // append, and each removal takes only what its owner appended.
    const std::string admin =
        "# >>> quorvel:blocklist uid=1002 >>>\n" + kHeader +
        "\n127.0.0.1 localhost\n# <<< quorvel:blocklist uid=1002 <<<\n"
        "# >>> quorvel:blocklist >>>\n::1 localhost\n# <<< quorvel:blocklist <<<\n";
    std::string text = rewrite_hosts_text(admin, kUser, blocklist_entries({"a.com"}));
    text = rewrite_hosts_text(text, kOther, blocklist_entries({"x.com"}));
    EXPECT_EQ(text, admin + "\n" + section({"255.255.255.255 a.com"}) + "\n" +
                        other_section({"255.255.255.255 x.com"}));
    EXPECT_EQ(remove_blocklist_bytes(text, kOther),
              admin + "\n" + section({"255.255.255.255 a.com"}));
    // Removing every section gives back exactly the administrator's text, both marker pairs
    // included.
    EXPECT_EQ(remove_blocklist_bytes(text, std::nullopt), admin);
}

// An administrator's begin marker and header above a section and an end
// marker below it would meet once the section is gone; an empty line stays
// between them, so the next write of that owner takes none of them.
TEST(HostsSectionLines, LinesMeetingWhereASectionWentMakeNoSection) {
    // open is uid 1002's begin marker with the header under it, and close is its end marker. With
    // the user's section taken out from between them, the two would otherwise form a section of
    // uid 1002.
    const std::string open = "# >>> quorvel:blocklist uid=1002 >>>\n" + kHeader + "\n";
    const std::string close = "# <<< quorvel:blocklist uid=1002 <<<\n";
    const std::string mine = section({"255.255.255.255 old.com"});
    const std::string root = section_of(" uid=0", {"255.255.255.255 r.com"});
    const std::string s = shared_section({});
    struct Case {
        const char* name;
        std::string before;
        std::string removed;
    };
    // Where the lines below the removed section would let open and close form a section, removal
    // leaves one empty line between them, as in open + "\n" + close. Where an ordinary line or
    // root's section already keeps them apart, nothing is added. An empty line right above a
    // removed section goes with it, as "nothing below" shows.
    const std::vector<Case> cases = {
        {"an end marker right below", open + mine + close, open + "\n" + close},
        {"host lines below", open + mine + "0.0.0.0 b.com\n" + close,
         open + "\n0.0.0.0 b.com\n" + close},
        {"an empty line above the section", open + "\n" + mine + close, open + "\n" + close},
        {"two sections between", open + mine + "\n" + s + close, open + "\n" + close},
        {"a begin marker alone above",
         "# >>> quorvel:blocklist uid=1002 >>>\n" + mine + kHeader + "\n" + close,
         "# >>> quorvel:blocklist uid=1002 >>>\n\n" + kHeader + "\n" + close},
        // Nothing would meet: nothing is added.
        {"a line of the administrator's below", open + mine + "tail\n" + close,
         open + "tail\n" + close},
        {"root's section below", open + mine + root + close, open + root + close},
        {"an end marker of another owner below", open + mine + "# <<< quorvel:blocklist <<<\n",
         open + "# <<< quorvel:blocklist <<<\n"},
        {"nothing below", "top\n" + open + "\n" + mine, "top\n" + open},
    };
    for (const auto& c : cases) {
        std::string removed = remove_blocklist_bytes(c.before, kUser);
        EXPECT_EQ(removed, c.removed) << c.name;
        // uid 1002's own removal then finds no section of its own and changes nothing.
        EXPECT_EQ(remove_blocklist_bytes(removed, kOther), removed) << c.name;
        // The other owner's write adds a section of its own and leaves the lines.
        std::string written = rewrite_hosts_text(removed, kOther, blocklist_entries({"x.com"}));
        // The other owner's write only appends, so the old text stays as its prefix, and removing
        // that owner's section gives it back.
        EXPECT_TRUE(written.starts_with(removed)) << c.name;
        EXPECT_EQ(remove_blocklist_bytes(written, kOther), removed) << c.name;
    }
    // A rewrite that takes out the user's second section keeps the lines apart too.
    EXPECT_EQ(rewrite_hosts_text(mine + open + mine + close, kUser, blocklist_entries({"a.com"})),
              section({"255.255.255.255 a.com"}) + open + "\n" + close);
}

TEST(HostsSectionLines, SectionsOfEarlierVersionsAreRewrittenToTheNewAddress) {
    const std::string base = "127.0.0.1 localhost\n\n";
    const std::string old = section({"0.0.0.0 a.com", "0.0.0.0 printer.local"});
    // Out of step because the expected bytes now use 255.255.255.255.
    EXPECT_FALSE(hosts_bytes_in_step(base + old, kUser, blocklist_entries({"a.com"})));
    std::string written =
        rewrite_hosts_text(base + old, kUser, blocklist_entries({"a.com", "printer.local"}));
    // The rewrite turns the old section into the current form and leaves out printer.local, which
    // is never written.
    EXPECT_EQ(written, base + section({"255.255.255.255 a.com"}));
    EXPECT_TRUE(hosts_bytes_in_step(written, kUser, blocklist_entries({"a.com"})));
    // The removal also takes the empty line above the section, so the file ends at the localhost
    // line.
    EXPECT_EQ(remove_blocklist_bytes(base + old, kUser), "127.0.0.1 localhost\n");
}

TEST(HostsRemove, TakesOutTheUsersOrEverySectionAndKeepsTheRest) {
    const std::string base = "127.0.0.1 localhost\n";
    const std::string a = section({"255.255.255.255 a.com"});
    const std::string x = other_section({"255.255.255.255 x.com"});
    const std::string s = shared_section({"0.0.0.0 s.com"});
    const std::string unclosed = "# >>> quorvel:blocklist uid=1002 >>>\nnas\n";
    struct Case {
        const char* name;
        std::optional<uint32_t> user;
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"own, another user's stays", kUser, base + "\n" + x + "\n" + a, base + "\n" + x},
        {"own and the shared one", kUser, base + "\n" + s + "\n" + a, base},
        {"nothing of the user's: untouched", kUser, base + "\n" + x + "\n \n",
         base + "\n" + x + "\n \n"},
        {"every section", std::nullopt, base + "\n" + s + "\n" + x + "\n" + a, base},
        {"every section of a file of nothing else", std::nullopt, "\n\n" + a, "\n"},
        {"a section that is the whole file", kUser, a, ""},
        {"a last section without a line break", kUser, base + "\n" + a.substr(0, a.size() - 1),
         base.substr(0, base.size() - 1)},
        {"an unclosed marker stays", std::nullopt, base + unclosed + "\n" + a, base + unclosed},
        {"a file without sections: untouched", std::nullopt, base + "\n\n", base + "\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remove_blocklist_bytes(c.before, c.user), c.after) << c.name;
    }
    // What a first block added, a removal takes away again.
    std::string blocked = rewrite_hosts_bytes(base, kUser, blocklist_entries({"a.com"}));
    // Appending to base added an empty line and the section; removal takes both, giving base back
    // byte for byte.
    EXPECT_EQ(remove_blocklist_bytes(blocked, kUser), base);
}

// The empty line above a section goes with it, as appending it put it there;
// a section right after it then takes that line for its own, so that its own
// removal later never takes the line above, which is the administrator's.
TEST(HostsRemove, ASectionRightAfterOneTakenOutKeepsTheEmptyLineAbove) {
    const std::string a = section({"255.255.255.255 a.com"});
    const std::string x = other_section({"255.255.255.255 x.com"});
    struct Case {
        const char* name;
        std::string before;
        std::string without_own;
        std::string without_both;
    };
    // In the first case, "\n\n" + a + x loses a and keeps one empty line above x, giving "\n\n" +
    // x. Removing x later takes that line as its own and leaves "\n", the administrator's. In "own
    // last", a directly follows x, so nothing above a is taken.
    const std::vector<Case> cases = {
        {"an empty line of the administrator's above", "\n\n" + a + x, "\n\n" + x, "\n"},
        {"a line of the administrator's above", "top\n\n" + a + x, "top\n\n" + x, "top\n"},
        {"own twice, then another user's", "top\n\n" + a + "\n" + a + x, "top\n\n" + x, "top\n"},
        {"an empty line between", "top\n\n" + a + "\n" + x, "top\n\n" + x, "top\n"},
        {"own last", "\n\n" + x + a, "\n\n" + x, "\n"},
    };
    for (const auto& c : cases) {
        std::string without_own = remove_blocklist_bytes(c.before, kUser);
        EXPECT_EQ(without_own, c.without_own) << c.name;
        EXPECT_EQ(remove_blocklist_bytes(without_own, kOther), c.without_both) << c.name;
        // Removing every section at once must match removing the two owners one after the other.
        EXPECT_EQ(remove_blocklist_bytes(c.before, std::nullopt), c.without_both) << c.name;
    }
}

TEST(HostsInStep, ComparesOnlyWhatTheFileHoldsForTheUser) {
    const std::string base = "127.0.0.1 localhost\n\n";
    const std::string a = section({"255.255.255.255 a.com"});
    const std::string x = other_section({"255.255.255.255 a.com"});
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> wanted;
        bool in_step;
    };
    // In step means the file already holds exactly what a write would give for this user: one own
    // section with the wanted lines in the current form, no shared section and no second copy.
    // With nothing to block, it means no own or shared section at all. A CR after the end marker
    // is already out of step, although a CR after a marker still lets it count as one.
    const std::vector<Case> cases = {
        {"own section as wanted, another user's after it", base + a + "\n" + x, {"a.com"}, true},
        {"own section as wanted, text after it", base + a + "tail\n", {"a.com"}, true},
        {"own section as wanted, last without a line break",
         base + a.substr(0, a.size() - 1),
         {"a.com"},
         true},
        {"own section with a CR after its end marker",
         base + a.substr(0, a.size() - 1) + "\r\n",
         {"a.com"},
         false},
        {"own section with another list", base + a, {"b.com"}, false},
        {"own section of an earlier version, the same names",
         base + section({"0.0.0.0 a.com"}),
         {"a.com"},
         false},
        {"only another user's, with the same list", base + x, {"a.com"}, false},
        {"nothing of the user's, nothing to block", base + x, {}, true},
        {"own section as wanted beside the shared one",
         base + shared_section({}) + "\n" + a,
         {"a.com"},
         false},
        {"the shared one alone, nothing to block", base + shared_section({}), {}, false},
        {"own section twice", base + a + "\n" + a, {"a.com"}, false},
        {"own section left while nothing is to be blocked", base + a, {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hosts_bytes_in_step(c.bytes, kUser, blocklist_entries(c.wanted)), c.in_step)
            << c.name;
    }
}

TEST(HostsBytes, EverythingOutsideTheSectionIsKeptByteForByte) {
    const std::string a = section({"255.255.255.255 a.com"});
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // Bytes outside the section are never re-encoded. A Latin-1 byte, cut-short or overlong
    // sequences, an encoded surrogate and a UTF-8 mark all come back unchanged, and a file ending
    // without a line break still gets the unterminated section.
    const std::vector<Case> cases = {
        {"a Latin-1 byte in a comment", "# caf\xE9\n127.0.0.1 localhost\n",
         "# caf\xE9\n127.0.0.1 localhost\n\n" + a},
        {"stray and cut-short sequences",
         "a\xFF"
         "b \xE2\x80\n\xC3",
         "a\xFF"
         "b \xE2\x80\n\xC3\n\n" +
             a.substr(0, a.size() - 1)},
        {"an encoded surrogate and an overlong form", "\xED\xA0\x80 \xE0\x80\x80\n",
         "\xED\xA0\x80 \xE0\x80\x80\n\n" + a},
        {"a UTF-8 mark", "\xEF\xBB\xBF# bom\n", "\xEF\xBB\xBF# bom\n\n" + a},
        {"an invalid byte next to the old section",
         "x\xFE\n" + section({"255.255.255.255 old.com"}), "x\xFE\n" + a},
        // Trailing white space stays, Unicode's too.
        {"a no-break space at the end", "x\xC2\xA0\n", "x\xC2\xA0\n\n" + a},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite_hosts_bytes(c.before, kUser, blocklist_entries({"a.com"})), c.after)
            << c.name;
        // The result of each rewrite must already be in step for the same list.
        EXPECT_TRUE(hosts_bytes_in_step(c.after, kUser, blocklist_entries({"a.com"}))) << c.name;
    }
}

TEST(HostsBytes, Utf16LeStaysUtf16LeUnitForUnit) {
    const std::string mark("\xFF\xFE", 2);
    std::u16string a;
    decode_utf8(section({"255.255.255.255 a.com"}),
                [&a](uint32_t cp) { a += static_cast<char16_t>(cp); });
    std::u16string o;
    decode_utf8(other_section({"255.255.255.255 x.com"}),
                [&o](uint32_t cp) { o += static_cast<char16_t>(cp); });
    std::u16string old;
    decode_utf8(section({"255.255.255.255 old.com"}),
                [&old](uint32_t cp) { old += static_cast<char16_t>(cp); });
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // A file starting with FF FE is rewritten in UTF-16LE. Units that are not valid text, such as
    // lone surrogates, stay; an odd last byte is dropped; and a file holding only the mark gets
    // the section right after it, with no empty line before.
    const std::vector<Case> cases = {
        {"a surrogate pair and an accent", mark + utf16le(u"\u00E9 \U0001F600\r\n"),
         mark + utf16le(u"\u00E9 \U0001F600\r\n\n" + a)},
        // Units that are not text stay as they were.
        {"lone surrogates", mark + utf16le(u"x\xD83D y\xDE00\n"),
         mark + utf16le(u"x\xD83D y\xDE00\n\n" + a)},
        {"an odd last byte is dropped", mark + utf16le(u"x\n") + "z", mark + utf16le(u"x\n\n" + a)},
        {"only the mark", mark, mark + utf16le(a)},
        {"the old section replaced", mark + utf16le(u"x\n" + old), mark + utf16le(u"x\n" + a)},
        {"another user's section kept", mark + utf16le(u"x\n\n" + o),
         mark + utf16le(u"x\n\n" + o + u"\n" + a)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite_hosts_bytes(c.before, kUser, blocklist_entries({"a.com"})), c.after)
            << c.name;
    }
    // For one user, only the own section and the empty line above it go.
    EXPECT_EQ(remove_blocklist_bytes(mark + utf16le(u"x\n\n" + o + u"\n" + a), kUser),
              mark + utf16le(u"x\n\n" + o));
    // With std::nullopt the other user's section and the empty line above it go as well, leaving
    // "x\n".
    EXPECT_EQ(remove_blocklist_bytes(mark + utf16le(u"x\n\n" + o + u"\n" + a), std::nullopt),
              mark + utf16le(u"x\n"));
    // No section and nothing to block: in step, so nothing is written.
    EXPECT_TRUE(hosts_bytes_in_step(mark + utf16le(u"x\n"), kUser, blocklist_entries({})));
    // With a list to block and no section, the file is out of step.
    EXPECT_FALSE(hosts_bytes_in_step(mark + utf16le(u"x\n"), kUser, blocklist_entries({"a.com"})));
    EXPECT_TRUE(
        hosts_bytes_in_step(mark + utf16le(u"x\n\n" + a), kUser, blocklist_entries({"a.com"})));
    // A section left behind while nothing is to be blocked: out of step.
    EXPECT_FALSE(hosts_bytes_in_step(mark + utf16le(u"x\n\n" + a), kUser, blocklist_entries({})));
}

TEST(HostsMarkersLeftAlone, SaysWhichMarkersMakeNoSectionAndWhy) {
    const std::string lead =
        "blocklist marker lines left as they are, since they make no section: ";
    const std::string mark("\xFF\xFE", 2);
    std::string unclosed;
    // Ten begin markers of uids 1 to 10, none closed, for the case that shows the message's cap.
    for (uint32_t user = 1; user <= 10; ++user) unclosed += blocklist_begin_marker(user) + "\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> said;
    };
    const std::vector<Case> cases = {
        {"no markers", "127.0.0.1 localhost\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"whole sections only",
         "x\n\n" + section({"255.255.255.255 a.com"}) + other_section({}) + shared_section({}),
         std::nullopt},
        {"a marker inside a line", "x # >>> quorvel:blocklist uid=1001 >>>\n", std::nullopt},
        {"the administrator's lines between two markers",
         "x\n# >>> quorvel:blocklist uid=1001 >>>\n127.0.0.1 localhost\n"
         "# <<< quorvel:blocklist uid=1001 <<<\n",
         lead + "lines 2 and 4 (uid 1001's markers) hold something other than what Quorvel "
                "writes between them."},
        {"the shared markers with nothing between",
         "# >>> quorvel:blocklist >>>\n# <<< quorvel:blocklist <<<",
         lead + "lines 1 and 2 (the shared markers) hold something other than what Quorvel "
                "writes between them."},
        {"markers without partners, around a section",
         "# <<< quorvel:blocklist <<<\n# >>> quorvel:blocklist uid=7 >>>\n" +
             section({"255.255.255.255 a.com"}) + "# <<< quorvel:blocklist uid=8 <<<\r\n",
         lead + "line 1 (the shared end marker) has no partner; line 2 (uid 7's begin marker) has "
                "no partner; line 7 (uid 8's end marker) has no partner."},
        {"the same in UTF-16LE",
         mark + utf16le(u"# >>> quorvel:blocklist uid=1001 >>>\r\nnas\r\n"
                        u"# <<< quorvel:blocklist uid=1001 <<<\r\n"),
         lead + "lines 1 and 3 (uid 1001's markers) hold something other than what Quorvel "
                "writes between them."},
        {"many: the first eight named", unclosed,
         lead + "line 1 (uid 1's begin marker) has no partner; line 2 (uid 2's begin marker) has "
                "no partner; line 3 (uid 3's begin marker) has no partner; line 4 (uid 4's begin "
                "marker) has no partner; line 5 (uid 5's begin marker) has no partner; line 6 "
                "(uid 6's begin marker) has no partner; line 7 (uid 7's begin marker) has no "
                "partner; line 8 (uid 8's begin marker) has no partner; and 2 more."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hosts_markers_left_alone(c.bytes), c.said) << c.name;
    }
}

TEST(HostsBytes, WhatIsNoHostsFileIsNamed) {
    const std::string mark("\xFF\xFE", 2);
    struct Case {
        const char* name;
        std::string bytes;
        bool refused;
    };
    // The NUL case passes its length, 8, because the bytes end in a zero that a plain const char*
    // constructor would stop before. After the FF FE mark, bytes are read as pairs: in "x\0\0y"
    // the units are x,0 and 0,y, neither of them zero, so nothing is refused. A zero odd last byte
    // is no unit either.
    const std::vector<Case> cases = {
        {"plain text", "127.0.0.1 localhost\n", false},
        {"empty", "", false},
        {"a NUL byte",
         std::string("\x7F"
                     "ELF\x02\x01\x01\x00",
                     8),
         true},
        {"UTF-16LE, zero bytes in every unit", mark + utf16le(u"127.0.0.1 x\n"), false},
        {"UTF-16LE with a NUL unit", mark + utf16le(std::u16string(u"a\0b", 3)), true},
        // Units are the pairs after the mark: zero bytes of two units are no NUL.
        {"UTF-16LE, zero bytes across two units", mark + std::string("x\0\0y", 4), false},
        {"UTF-16LE, a zero odd last byte", mark + utf16le(u"x") + std::string(1, '\0'), false},
        {"at the size cap", std::string(kMaxHostsFileBytes, '#'), false},
        {"past the size cap", std::string(kMaxHostsFileBytes + 1, '#'), true},
    };
    for (const auto& c : cases) {
        // A file of exactly kMaxHostsFileBytes bytes passes; one byte more is refused.
        EXPECT_EQ(hosts_bytes_problem(c.bytes).has_value(), c.refused) << c.name;
    }
}

}  // namespace
}  // namespace quorvel::platform
