#include "platform/hosts_section.h"

#include <gtest/gtest.h>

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

TEST(HostsEncoding, Utf16LeRoundTrip) {
    // "é 😀\n" after the mark: a surrogate pair survives both ways.
    const std::string bytes("\xFF\xFE\xE9\x00 \x00\x3D\xD8\x00\xDE\n\x00", 12);
    HostsText text = decode_hosts_bytes(bytes);
    EXPECT_TRUE(text.utf16le);
    EXPECT_EQ(text.text, "\xC3\xA9 \xF0\x9F\x98\x80\n");
    EXPECT_EQ(encode_hosts_text(text), bytes);
}

TEST(HostsEncoding, Utf16LeOddByteAndLoneSurrogates) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {std::string("\xFF\xFE", 2), ""},
        {std::string("\xFF\xFE"
                     "a\x00"
                     "b",
                     5),
         "a"},
        {std::string("\xFF\xFE\x3D\xD8"
                     "a\x00",
                     6),
         "\xEF\xBF\xBD"
         "a"},
        {std::string("\xFF\xFE\x00\xDE", 4), "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        HostsText t = decode_hosts_bytes(c.bytes);
        EXPECT_TRUE(t.utf16le);
        EXPECT_EQ(t.text, c.text) << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(utf16le_units(std::string("\x01\x02\x03", 3)), std::vector<uint16_t>{0x0201});
}

TEST(HostsEncoding, Utf8InvalidSequencesBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC3", r},  // cut short at the end
        {"\xE2\x80"
         "x",
         r + "x"},                    // one replacement for the started sequence
        {"\xE0\x80\x80", r + r + r},  // overlong: nothing of it is a valid start
        {"\xED\xA0\x80", r + r + r},  // an encoded surrogate
        {"\xF0\x9F\x98", r},
        {"\xEF\xBB\xBF# bom", "\xEF\xBB\xBF# bom"},  // a UTF-8 mark is plain text
        {"\xFE", r},
    };
    for (const auto& c : cases) {
        HostsText t = decode_hosts_bytes(c.bytes);
        EXPECT_FALSE(t.utf16le);
        EXPECT_EQ(t.text, c.text) << testing::PrintToString(c.bytes);
        EXPECT_EQ(encode_hosts_text(t), c.text);
    }
}

}  // namespace
}  // namespace quorvel::platform
