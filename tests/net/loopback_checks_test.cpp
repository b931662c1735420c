/*
 * Tests the request checks of a loopback HTTP API. Host must name this server's loopback address
 * and port, and Origin must be absent or exactly one of the server's own origins. Origin strings
 * must be scheme, host and optional port only, and access tokens must compare as whole strings.
 * Most tests run a table of cases, turning each optional string into an optional string_view
 * before the call and printing the input when an expectation fails. origin_allowed takes the list
 * that own_origins builds for the server's port, so that list is built first.
 */
#include "net/loopback_checks.h"

#include <gtest/gtest.h>

#include "common/text.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::net {
namespace {

// Port 80 is the only one for which a Host without a port passes. Only the letter case of
// "localhost" is forgiven: a trailing dot, a leading zero in the port, an IPv6 literal, a trailing
// space, an empty value and a missing header are all refused.
TEST(LoopbackApiChecks, HostMustNameThisLoopbackServer) {
    struct Case {
        std::optional<std::string> host;
        uint16_t port;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1:8732", 8732, true},
        {"localhost:8732", 8732, true},
        {"LocalHost:8732", 8732, true},
        // Browsers leave the default port out.
        {"127.0.0.1", 80, true},
        {"localhost", 80, true},
        {"127.0.0.1:80", 80, true},
        // What DNS rebinding sends: another name for the same address.
        {"evil.example:8732", 8732, false},
        {"localhost.evil.example:8732", 8732, false},
        {"127.0.0.1.nip.io:8732", 8732, false},
        {"localhost.:8732", 8732, false},
        // Another port, or none where the port is not the default.
        {"127.0.0.1:8733", 8732, false},
        {"127.0.0.1", 8732, false},
        {"127.0.0.1:08732", 8732, false},
        {"[::1]:8732", 8732, false},
        {"127.0.0.1:8732 ", 8732, false},
        {"", 8732, false},
        {std::nullopt, 8732, false},
    };
    for (const Case& c : cases) {
        // The view points into the case array, which outlives the call; an absent string stays
        // absent to stand for a request without the header.
        std::optional<std::string_view> host;
        if (c.host) host = *c.host;
        EXPECT_EQ(host_names_loopback(host, c.port), c.allowed)
            << c.host.value_or("(none)") << " on " << c.port;
    }
}

TEST(LoopbackApiChecks, OriginIsAbsentOrOneAllowedExactly) {
    // For port 8732 the numeric address comes before the name; for port 80 the port is dropped
    // from both, as a browser does for the default port.
    const std::vector<std::string> own = own_origins(8732);
    EXPECT_EQ(own, (std::vector<std::string>{"http://127.0.0.1:8732", "http://localhost:8732"}));
    EXPECT_EQ(own_origins(80), (std::vector<std::string>{"http://127.0.0.1", "http://localhost"}));
    struct Case {
        std::optional<std::string> origin;
        bool allowed;
    };
    // Matching is whole-string: a trailing slash, text after the port, another or upper-case
    // scheme, the literal "null" and an empty value all fail, while a missing Origin passes.
    const Case cases[] = {
        {std::nullopt, true},
        {"http://127.0.0.1:8732", true},
        {"http://localhost:8732", true},
        {"http://127.0.0.1:8732/", false},
        {"http://127.0.0.1:8732.evil.example", false},
        {"https://127.0.0.1:8732", false},
        {"HTTP://127.0.0.1:8732", false},
        {"http://evil.example", false},
        {"null", false},
        {"", false},
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> origin;
        if (c.origin) origin = *c.origin;
        EXPECT_EQ(origin_allowed(origin, own), c.allowed) << c.origin.value_or("(none)");
    }
    // Nothing allowed: only requests without an Origin pass.
    EXPECT_TRUE(origin_allowed(std::nullopt, {}));
    EXPECT_FALSE(origin_allowed("http://127.0.0.1:8732", {}));
}

TEST(LoopbackApiChecks, WellFormedOriginsAreSchemeHostAndPortOnly) {
    struct Case {
        std::string origin;
        bool well_formed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8732", true},
        {"https://example.com", true},
        {"chrome-extension://abcdefghijklmnopabcdefghijklmnop", true},
        {"moz-extension://4b0c5d4e-1b2a-4c3d-9e8f-0a1b2c3d4e5f", true},
        {"http://[::1]:8080", true},
        {"http://[::1]", true},
        {"http://my_host.local:65535", true},
        {"x+y.z-w://h", true},
        {"null", false},
        {"", false},
        {"://host", false},
        {"1http://host", false},
        {"http://", false},
        {"http://host/", false},
        {"http://host/path", false},
        {"http://host?q", false},
        {"http://host#f", false},
        {"http://user@host", false},
        {"http://host:", false},
        {"http://host:65536", false},
        {"http://host:123456", false},
        {"http://host:8a", false},
        {"http://ho st", false},
        {"http://host\r\nSet-Cookie: a=b", false},
        {"http://host\t", false},
        {std::string("http://ho\0st", 12), false},
        {"http://host\x7f", false},
        {"http://h\xc3\xa9", false},
        {"http://[::1", false},
        {"http://[]", false},
        {"http://[::g]", false},
        {"http://a:b:c", false},
        {"ht tp://host", false},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the control bytes, so a failing case is shown legibly.
        EXPECT_EQ(is_well_formed_origin(c.origin), c.well_formed)
            << testing::PrintToString(c.origin);
    }
}

TEST(LoopbackApiChecks, TokensAreComparedWhole) {
    // Tokens 64 long that differ only in their first or last byte must fail, as must lengths one
    // shorter or one longer; two empty strings are equal.
    const std::string token(64, 'a');
    std::string last_differs = token;
    last_differs.back() = 'b';
    std::string first_differs = token;
    first_differs.front() = 'b';
    EXPECT_TRUE(constant_time_equals(token, token));
    EXPECT_TRUE(constant_time_equals("", ""));
    EXPECT_FALSE(constant_time_equals(token, last_differs));
    EXPECT_FALSE(constant_time_equals(token, first_differs));
    EXPECT_FALSE(constant_time_equals(token, token.substr(0, 63)));
    EXPECT_FALSE(constant_time_equals(token, token + "a"));
    EXPECT_FALSE(constant_time_equals(token, ""));

    // token_matches takes the token a request presented, absent when it sent none, and the
    // configured token.
    EXPECT_TRUE(token_matches(std::string_view(token), token));
    EXPECT_FALSE(token_matches(std::string_view(last_differs), token));
    EXPECT_FALSE(token_matches(std::nullopt, token));
    // A server set up without a token lets nobody in, not everybody.
    EXPECT_FALSE(token_matches(std::string_view(""), ""));
    // An absent token against an empty configured one fails too.
    EXPECT_FALSE(token_matches(std::nullopt, ""));
}

}  // namespace
}  // namespace quorvel::net
