#include "platform/hosts_section.h"

#include <gtest/gtest.h>

#include "common/text.h"

#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

const std::string kHeader =
    "# Quorvel-managed blocklist. Don't edit by hand \xE2\x80\x94 the app rewrites this section.";

std::string section(const std::vector<std::string>& lines) {
    std::string out = "# >>> quorvel:blocklist >>>\n" + kHeader + "\n";
    for (const auto& l : lines) out += l + "\n";
    return out + "# <<< quorvel:blocklist <<<\n";
}

TEST(BlocklistSection, HeaderAndMarkersAreTheFixedBytes) {
    EXPECT_EQ(kBlocklistBeginMarker.size(), 27u);
    EXPECT_EQ(kBlocklistEndMarker.size(), 27u);
    EXPECT_EQ(kBlocklistHeader.size(), 82u);
    EXPECT_EQ(std::string(kBlocklistHeader), kHeader);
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
         {"0.0.0.0 example.com", "0.0.0.0 example.com", "0.0.0.0 a.org"}},
        // Entries, none usable: only markers and header.
        {{"localhost", "x..y"}, {}},
        {{"www.site.com"}, {"0.0.0.0 www.site.com"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_blocklist_section(blocklist_entries(c.domains)), section(c.lines))
            << testing::PrintToString(c.domains);
    }
}

TEST(HostsRewrite, KeepsTheUsersTextAndPutsTheSectionLast) {
    const std::string a = section({"0.0.0.0 a.com"});
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"no markers", "127.0.0.1 localhost\n\n \t\n", "127.0.0.1 localhost\n\n" + a},
        {"empty file", "", "\n\n" + a},
        {"white space only", " \r\n\n", "\n\n" + a},
        {"section mid-file", "top\n" + section({"0.0.0.0 old.com"}) + "tail\n",
         "top\n\ntail\n\n" + a},
        {"marker inside a line",
         "x # >>> quorvel:blocklist >>> y\nz # <<< quorvel:blocklist <<<w\n", "x w\n\n" + a},
        {"CRLF outside", "a\r\nb\r\n", "a\r\nb\n\n" + a},
        // A hand edit that put an end marker first: kept as text, nothing doubled.
        {"end before begin", "u1\n# <<< quorvel:blocklist <<<\nu2\n" + section({"0.0.0.0 old.com"}),
         "u1\n# <<< quorvel:blocklist <<<\nu2\n\n" + a},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite_hosts_text(c.before, blocklist_entries({"a.com"})), c.after) << c.name;
    }
}

TEST(HostsRewrite, AnUnclosedBeginMarkerNeverSwallowsTheUsersLines) {
    const std::string user = "127.0.0.1 localhost\n# >>> quorvel:blocklist >>>\n10.0.0.1 nas\n";
    std::string once = rewrite_hosts_text(user, blocklist_entries({"a.com"}));
    EXPECT_EQ(once, "127.0.0.1 localhost\n# >>> quorvel:blocklist >>>\n10.0.0.1 nas\n\n" +
                        section({"0.0.0.0 a.com"}));
    // The next rewrite pairs the new end marker with the new begin marker,
    // not with the stale one above the user's line.
    std::string twice = rewrite_hosts_text(once, blocklist_entries({"b.com"}));
    EXPECT_EQ(twice, "127.0.0.1 localhost\n# >>> quorvel:blocklist >>>\n10.0.0.1 nas\n\n" +
                         section({"0.0.0.0 b.com"}));
    EXPECT_EQ(rewrite_hosts_text(twice, blocklist_entries({"b.com"})), twice);
}

// What a UTF-16LE file holds after the mark: our own text as units.
std::string utf16le(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

TEST(HostsBytes, EverythingOutsideTheSectionIsKeptByteForByte) {
    const std::string a = section({"0.0.0.0 a.com"});
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"a Latin-1 byte in a comment", "# caf\xE9\n127.0.0.1 localhost\n",
         "# caf\xE9\n127.0.0.1 localhost\n\n" + a},
        {"stray and cut-short sequences",
         "a\xFF"
         "b \xE2\x80\n\xC3",
         "a\xFF"
         "b \xE2\x80\n\xC3\n\n" +
             a},
        {"an encoded surrogate and an overlong form", "\xED\xA0\x80 \xE0\x80\x80\n",
         "\xED\xA0\x80 \xE0\x80\x80\n\n" + a},
        {"a UTF-8 mark", "\xEF\xBB\xBF# bom\n", "\xEF\xBB\xBF# bom\n\n" + a},
        {"an invalid byte next to the old section", "x\xFE\n" + section({"0.0.0.0 old.com"}),
         "x\xFE\n\n" + a},
        // Trailing Unicode white space goes, as in valid text.
        {"a no-break space at the end", "x\xC2\xA0\n", "x\n\n" + a},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite_hosts_bytes(c.before, blocklist_entries({"a.com"})), c.after) << c.name;
        EXPECT_TRUE(hosts_bytes_in_step(c.after, blocklist_entries({"a.com"}))) << c.name;
    }
}

TEST(HostsBytes, Utf16LeStaysUtf16LeUnitForUnit) {
    const std::string mark("\xFF\xFE", 2);
    std::u16string a;
    decode_utf8(section({"0.0.0.0 a.com"}), [&a](uint32_t cp) { a += static_cast<char16_t>(cp); });
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"a surrogate pair and an accent", mark + utf16le(u"\u00E9 \U0001F600\r\n"),
         mark + utf16le(u"\u00E9 \U0001F600\n\n" + a)},
        // Units that are not text stay as they were.
        {"lone surrogates", mark + utf16le(u"x\xD83D y\xDE00\n"),
         mark + utf16le(u"x\xD83D y\xDE00\n\n" + a)},
        {"an odd last byte is dropped", mark + utf16le(u"x\n") + "z", mark + utf16le(u"x\n\n" + a)},
        {"only the mark", mark, mark + utf16le(u"\n\n" + a)},
        {"the old section replaced", mark + utf16le(u"x\n" + a), mark + utf16le(u"x\n\n" + a)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite_hosts_bytes(c.before, blocklist_entries({"a.com"})), c.after) << c.name;
    }
    // No section and nothing to block: in step, so nothing is written.
    EXPECT_TRUE(hosts_bytes_in_step(mark + utf16le(u"x\n"), blocklist_entries({})));
    EXPECT_FALSE(hosts_bytes_in_step(mark + utf16le(u"x\n"), blocklist_entries({"a.com"})));
    EXPECT_TRUE(hosts_bytes_in_step(mark + utf16le(u"x\n\n" + a), blocklist_entries({"a.com"})));
    // A section left behind while nothing is to be blocked: out of step.
    EXPECT_FALSE(hosts_bytes_in_step(mark + utf16le(u"x\n\n" + a), blocklist_entries({})));
}

TEST(HostsBytes, WhatIsNoHostsFileIsNamed) {
    const std::string mark("\xFF\xFE", 2);
    struct Case {
        const char* name;
        std::string bytes;
        bool refused;
    };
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
        EXPECT_EQ(hosts_bytes_problem(c.bytes).has_value(), c.refused) << c.name;
    }
}

}  // namespace
}  // namespace quorvel::platform
