/*
 * Checks normalize_domain, which trims, lowercases and accepts or refuses a host name. It also
 * checks is_local_or_special_use_name, which tells names that belong to the machine or a local
 * network from ordinary ones.
 */
#include "common/domain.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A name of exactly n bytes made of 63-byte labels and a short last one.
std::string name_of_length(size_t n) {
    // Adds 63-letter labels and their dots while a whole one still fits, then pads with 'b'. For n
    // = 253 that gives three labels (192 bytes) and a last label of 61 bytes.
    std::string out;
    while (out.size() + 64 < n) out += std::string(63, 'a') + ".";
    out += std::string(n - out.size(), 'b');
    return out;
}

TEST(NormalizeDomainTest, AcceptsAndRefuses) {
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    // 253 bytes is the longest name accepted; the case built with 254 bytes must be refused.
    const std::string max = name_of_length(253);
    // Accepted names have surrounding ASCII and Unicode whitespace removed and are lowercased.
    // Refused names include a single label, an empty label, a leading or trailing dot, a hyphen or
    // underscore at a label's edge, non-ASCII letters, and anything with a scheme, path, port or
    // wildcard.
    const Case cases[] = {
        // accepted, in normal form
        {"example.com", "example.com"},
        {"  ExAmple.COM \t\n", "example.com"},
        {"\u00A0\u3000news.Example.org\u2003", "news.example.org"},
        {"www.example.com", "www.example.com"},
        {"my_site.example.com", "my_site.example.com"},
        {"a-b.c-d.com", "a-b.c-d.com"},
        {"xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"192.168.0.1", "192.168.0.1"},
        {"a.b", "a.b"},
        {max, max},
        {" " + max + " ", max},
        // refused
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"localhost", std::nullopt},
        {"a..com", std::nullopt},
        {".example.com", std::nullopt},
        {"example.com.", std::nullopt},
        {"-a.com", std::nullopt},
        {"a-.com", std::nullopt},
        {"a_.com", std::nullopt},
        {"_a.com", std::nullopt},
        {"exa mple.com", std::nullopt},
        {"b\u00FCcher.example", std::nullopt},
        {"example.com/path", std::nullopt},
        {"http://example.com", std::nullopt},
        {"example.com:80", std::nullopt},
        {"*.example.com", std::nullopt},
        {name_of_length(254), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_domain(c.input), c.expected) << "input: \"" << c.input << "\"";
    }
    // Guards the helper itself, so that the 253-byte boundary case above really is 253 bytes long.
    ASSERT_EQ(max.size(), 253u);
}

TEST(LocalUseNameTest, TellsTheMachinesAndTheLocalNetworksOwnNames) {
    struct Case {
        const char* name;
        bool local;
    };
    // Any dotted run of digits counts as an address, whatever the number and size of its parts.
    // Suffixes match only on whole labels, so "mylocal.com" and "a.xlan" stay ordinary. The
    // reserved test, example and invalid names are not local.
    const Case cases[] = {
        // addresses written as names
        {"10.0.0.5", true},
        {"127.0.0.1", true},
        {"1.2", true},
        {"999.1.2.3.4", true},
        // the special-use and private suffixes, themselves and below them
        {"localhost", true},
        {"a.localhost", true},
        {"localhost.localdomain", true},
        {"printer.local", true},
        {"db.internal", true},
        {"db.corp.internal", true},
        {"nas.lan", true},
        {"router.home.arpa", true},
        {"home.arpa", true},
        // reserved names that reach nothing anywhere: blocking them harms no one
        {"x.test", false},
        {"a.example", false},
        {"b.invalid", false},
        // ordinary names, some only ending in the same letters
        {"example.com", false},
        {"www.example.org", false},
        {"news.example.com", false},
        {"notlocal", false},
        {"mylocal.com", false},
        {"a.mylocal", false},
        {"xlan", false},
        {"a.xlan", false},
        {"arpa.com", false},
        {"other.arpa", false},
        {"contest", false},
        {"a.contest", false},
        {"local.com", false},
        {"internal.example.com", false},
        {"10.0.0.5a", false},
        {"1.2.3.4.com", false},
        {"0x7f.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_local_or_special_use_name(c.name), c.local) << c.name;
    }
}

}  // namespace
}  // namespace quorvel
