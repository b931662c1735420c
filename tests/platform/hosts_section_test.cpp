#include "platform/hosts_section.h"

#include <gtest/gtest.h>

#include "common/text.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

const std::string kHeader =
    "# Quorvel-managed blocklist. Don't edit by hand \xE2\x80\x94 the app rewrites this section.";

// Whose sections the tests write, and another user's on the same machine.
constexpr uint32_t kUser = 1001;
constexpr uint32_t kOther = 1002;

std::string section_of(const std::string& owner, const std::vector<std::string>& lines) {
    std::string out = "# >>> quorvel:blocklist" + owner + " >>>\n" + kHeader + "\n";
    for (const auto& l : lines) out += l + "\n";
    return out + "# <<< quorvel:blocklist" + owner + " <<<\n";
}
std::string section(const std::vector<std::string>& lines) {
    return section_of(" uid=1001", lines);
}
std::string other_section(const std::vector<std::string>& lines) {
    return section_of(" uid=1002", lines);
}
// What earlier versions wrote for everyone.
std::string shared_section(const std::vector<std::string>& lines) {
    return section_of("", lines);
}

TEST(BlocklistSection, HeaderAndMarkersAreTheFixedBytes) {
    EXPECT_EQ(kSharedBlocklistBeginMarker.size(), 27u);
    EXPECT_EQ(kSharedBlocklistEndMarker.size(), 27u);
    EXPECT_EQ(kBlocklistHeader.size(), 82u);
    EXPECT_EQ(std::string(kBlocklistHeader), kHeader);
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
         {"0.0.0.0 example.com", "0.0.0.0 example.com", "0.0.0.0 a.org"}},
        // Entries, none usable: only markers and header.
        {{"localhost", "x..y"}, {}},
        {{"www.site.com"}, {"0.0.0.0 www.site.com"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_blocklist_section(kUser, blocklist_entries(c.domains)), section(c.lines))
            << testing::PrintToString(c.domains);
    }
}

TEST(HostsRewrite, KeepsTheUsersTextAndPutsANewSectionLast) {
    const std::string a = section({"0.0.0.0 a.com"});
    const std::string a_unterminated = a.substr(0, a.size() - 1);
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"no markers", "127.0.0.1 localhost\n\n \t\n", "127.0.0.1 localhost\n\n \t\n\n" + a},
        {"empty file", "", a},
        {"white space only", " \r\n\n", " \r\n\n\n" + a},
        {"no final line break", "127.0.0.1 localhost", "127.0.0.1 localhost\n\n" + a_unterminated},
        // Rewritten where it stands.
        {"section mid-file", "top\n" + section({"0.0.0.0 old.com"}) + "tail\n",
         "top\n" + a + "tail\n"},
        {"marker inside a line",
         "x # >>> quorvel:blocklist uid=1001 >>> y\nz # <<< quorvel:blocklist uid=1001 <<<w\n",
         "x # >>> quorvel:blocklist uid=1001 >>> y\nz # <<< quorvel:blocklist uid=1001 <<<w\n\n" +
             a},
        {"CRLF outside", "a\r\nb\r\n", "a\r\nb\r\n\n" + a},
        // A hand edit that put an end marker first: kept as text, nothing doubled.
        {"end before begin",
         "u1\n# <<< quorvel:blocklist uid=1001 <<<\nu2\n" + section({"0.0.0.0 old.com"}),
         "u1\n# <<< quorvel:blocklist uid=1001 <<<\nu2\n" + a},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite_hosts_text(c.before, kUser, blocklist_entries({"a.com"})), c.after)
            << c.name;
    }
}

TEST(HostsRewrite, AnUnclosedBeginMarkerNeverSwallowsTheUsersLines) {
    const std::string user =
        "127.0.0.1 localhost\n# >>> quorvel:blocklist uid=1001 >>>\n10.0.0.1 nas\n";
    std::string once = rewrite_hosts_text(user, kUser, blocklist_entries({"a.com"}));
    EXPECT_EQ(once, user + "\n" + section({"0.0.0.0 a.com"}));
    // The next rewrite pairs the new end marker with the new begin marker,
    // not with the stale one above the user's line.
    std::string twice = rewrite_hosts_text(once, kUser, blocklist_entries({"b.com"}));
    EXPECT_EQ(twice, user + "\n" + section({"0.0.0.0 b.com"}));
    EXPECT_EQ(rewrite_hosts_text(twice, kUser, blocklist_entries({"b.com"})), twice);
}

TEST(HostsRewrite, EachUserRewritesOnlyTheirOwnSection) {
    const std::string base = "127.0.0.1 localhost\n";
    const std::string a = section({"0.0.0.0 a.com"});
    const std::string old = section({"0.0.0.0 old.com"});
    const std::string x = other_section({"0.0.0.0 x.com"});
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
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
        EXPECT_EQ(rewrite_hosts_text(after, kUser, blocklist_entries({"a.com"})), after) << c.name;
    }
}

TEST(HostsRewrite, TwoUsersTakingTurnsNeitherLoseNorGrowTheFile) {
    std::string text = "127.0.0.1 localhost\n";
    for (int round = 0; round < 3; ++round) {
        text = rewrite_hosts_text(text, kUser, blocklist_entries({"a.com"}));
        text = rewrite_hosts_text(text, kOther, blocklist_entries({"x.com"}));
    }
    EXPECT_EQ(text, "127.0.0.1 localhost\n\n" + section({"0.0.0.0 a.com"}) + "\n" +
                        other_section({"0.0.0.0 x.com"}));
}

TEST(HostsRemove, TakesOutTheUsersOrEverySectionAndKeepsTheRest) {
    const std::string base = "127.0.0.1 localhost\n";
    const std::string a = section({"0.0.0.0 a.com"});
    const std::string x = other_section({"0.0.0.0 x.com"});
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
    EXPECT_EQ(remove_blocklist_bytes(blocked, kUser), base);
}

TEST(HostsInStep, ComparesOnlyWhatTheFileHoldsForTheUser) {
    const std::string base = "127.0.0.1 localhost\n\n";
    const std::string a = section({"0.0.0.0 a.com"});
    const std::string x = other_section({"0.0.0.0 a.com"});
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> wanted;
        bool in_step;
    };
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
             a.substr(0, a.size() - 1)},
        {"an encoded surrogate and an overlong form", "\xED\xA0\x80 \xE0\x80\x80\n",
         "\xED\xA0\x80 \xE0\x80\x80\n\n" + a},
        {"a UTF-8 mark", "\xEF\xBB\xBF# bom\n", "\xEF\xBB\xBF# bom\n\n" + a},
        {"an invalid byte next to the old section", "x\xFE\n" + section({"0.0.0.0 old.com"}),
         "x\xFE\n" + a},
        // Trailing white space stays, Unicode's too.
        {"a no-break space at the end", "x\xC2\xA0\n", "x\xC2\xA0\n\n" + a},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite_hosts_bytes(c.before, kUser, blocklist_entries({"a.com"})), c.after)
            << c.name;
        EXPECT_TRUE(hosts_bytes_in_step(c.after, kUser, blocklist_entries({"a.com"}))) << c.name;
    }
}

TEST(HostsBytes, Utf16LeStaysUtf16LeUnitForUnit) {
    const std::string mark("\xFF\xFE", 2);
    std::u16string a;
    decode_utf8(section({"0.0.0.0 a.com"}), [&a](uint32_t cp) { a += static_cast<char16_t>(cp); });
    std::u16string o;
    decode_utf8(other_section({"0.0.0.0 x.com"}),
                [&o](uint32_t cp) { o += static_cast<char16_t>(cp); });
    std::u16string old;
    decode_utf8(section({"0.0.0.0 old.com"}),
                [&old](uint32_t cp) { old += static_cast<char16_t>(cp); });
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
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
    EXPECT_EQ(remove_blocklist_bytes(mark + utf16le(u"x\n\n" + o + u"\n" + a), kUser),
              mark + utf16le(u"x\n\n" + o));
    EXPECT_EQ(remove_blocklist_bytes(mark + utf16le(u"x\n\n" + o + u"\n" + a), std::nullopt),
              mark + utf16le(u"x\n"));
    // No section and nothing to block: in step, so nothing is written.
    EXPECT_TRUE(hosts_bytes_in_step(mark + utf16le(u"x\n"), kUser, blocklist_entries({})));
    EXPECT_FALSE(hosts_bytes_in_step(mark + utf16le(u"x\n"), kUser, blocklist_entries({"a.com"})));
    EXPECT_TRUE(
        hosts_bytes_in_step(mark + utf16le(u"x\n\n" + a), kUser, blocklist_entries({"a.com"})));
    // A section left behind while nothing is to be blocked: out of step.
    EXPECT_FALSE(hosts_bytes_in_step(mark + utf16le(u"x\n\n" + a), kUser, blocklist_entries({})));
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
