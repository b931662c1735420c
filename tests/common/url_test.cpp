/*
 * Checks parse_url against tables of inputs and the scheme, host and port each should give, or a
 * failure. expect_cases runs each Case and compares the three fields. The tests cover schemes and
 * authority, ports, domain names, IPv4 and IPv6 hosts, opaque hosts of other schemes, file hosts
 * and invalid UTF-8, and they end by parsing the serialized answers again.
 */
#include "common/url.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A missing scheme means the input must fail. A missing host means the URL has none, as with
// mailto:, while an empty string is an empty host. A missing port also covers the scheme's default
// port.
struct Case {
    std::string input;
    std::optional<std::string> scheme;  // none: the input must not parse
    std::optional<std::string> host = std::nullopt;
    std::optional<uint16_t> port = std::nullopt;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        if (!c.scheme) {
            EXPECT_FALSE(url) << "input: \"" << c.input << "\" parsed, host "
                              << (url && url->host ? *url->host : "none");
            continue;
        }
        ASSERT_TRUE(url) << "input: \"" << c.input << "\"";
        EXPECT_EQ(url->scheme, *c.scheme) << "input: \"" << c.input << "\"";
        EXPECT_EQ(url->host, c.host) << "input: \"" << c.input << "\"";
        EXPECT_EQ(url->port, c.port) << "input: \"" << c.input << "\"";
    }
}

// Both names are nullopt; they only say which slot is left empty.
constexpr std::nullopt_t kFails = std::nullopt;
constexpr std::nullopt_t kNoHost = std::nullopt;

TEST(UrlTest, SchemeAndAuthority) {
    expect_cases({
        {"HTTPS://User:Pw@WWW.Example.COM:8443/a?b#c", "https", "www.example.com", 8443},
        {" \x01\thttp://exa\nmple.com/\x1f ", "http", "example.com"},
        {"a+b-c.d://x", "a+b-c.d", "x"},
        {"http:example.com", "http", "example.com"},
        {"http:\\\\/\\example.com\\x", "http", "example.com"},
        {"http://a@b@c.com", "http", "c.com"},
        {"http://a#b@c.com", "http", "a"},
        {"http://example.com\\@evil.com", "http", "example.com"},
        {"foo://a\\b@c", "foo", "c"},
        {"1http://x", kFails},
        {"http//x", kFails},
        {"ht tp://x", kFails},
        {"", kFails},
        {"http:", kFails},
        {"http://", kFails},
        {"http://user@", kFails},
        {"http://user@/x", kFails},
        {"http://:80", kFails},
        {"mailto:x@example.com", "mailto", kNoHost},
        {"foo:/x", "foo", kNoHost},
        {"foo:", "foo", kNoHost},
        {"foo://", "foo", ""},
        {"foo:///x", "foo", ""},
    });
}

// The scheme's default port is dropped once leading zeros are read, so 0080 counts for http. An
// empty port is none, foo has no default, and a file URL takes no port.
TEST(UrlTest, Ports) {
    expect_cases({
        {"http://x:80", "http", "x"},
        {"http://x:0080/", "http", "x"},
        {"https://x:443", "https", "x"},
        {"https://x:80", "https", "x", 80},
        {"ws://x:443", "ws", "x", 443},
        {"ftp://x:21", "ftp", "x"},
        {"http://x:", "http", "x"},
        {"http://x:0", "http", "x", 0},
        {"http://x:65535", "http", "x", 65535},
        {"foo://x:80", "foo", "x", 80},
        {"http://x:65536", kFails},
        {"http://x:99999999999999999999", kFails},
        {"http://x:8a", kFails},
        {"http://x: 80", kFails},
        {"http://x:80:81", kFails},
        {"file://x:80/", kFails},
    });
}

// Hosts are percent-decoded and mapped before Punycode. The soft hyphen maps to nothing, the
// ideographic full stop maps to a dot, and ß is kept as itself, giving xn--fa-hia.
TEST(UrlTest, DomainsGoToAsciiOrFail) {
    expect_cases({
        {"https://B\u00DCCHER.de", "https", "xn--bcher-kva.de"},
        {"http://XN--NXASMQ6B.com", "http", "xn--nxasmq6b.com"},
        {"http://a.b.c.\u4F8B\u3048.\u30C6\u30B9\u30C8", "http", "a.b.c.xn--r8jz45g.xn--zckzah"},
        {"http://\u2603.net", "http", "xn--n3h.net"},
        {"http://fa\u00DF.de", "http", "xn--fa-hia.de"},  // no transitional mapping to "fass"
        {"http://ex\u00ADample\u3002com", "http", "example.com"},
        {"http://%65xample.com", "http", "example.com"},
        {"http://%e2%98%83.net", "http", "xn--n3h.net"},
        {"http://-a-.b--c.com", "http", "-a-.b--c.com"},  // hyphens are not checked
        {"http://a..b.", "http", "a..b."},                // nor label lengths
        {"http://a%b.com", kFails},
        {"http://a%00b.com", kFails},
        {"http://a^b.com", kFails},
        {"http://a b.com", kFails},
        {"http://%ff.net", kFails},
        {"http://\u00AD/", kFails},  // maps to nothing
        {"http://\u05D0\u05D1.1com",
         kFails},                         // right-to-left label beside one starting with a digit
        {"http://a\u200Db.com", kFails},  // a joiner out of context
        {"http://xn--a.com", kFails},     // not valid Punycode
    });
}

TEST(UrlTest, Ipv4Forms) {
    expect_cases({
        {"http://0x7f.1", "http", "127.0.0.1"},
        {"http://127.1", "http", "127.0.0.1"},
        {"http://017700000001", "http", "127.0.0.1"},
        {"http://2130706433", "http", "127.0.0.1"},
        {"http://0X7F.0.0.0X1.", "http", "127.0.0.1"},
        {"http://0x", "http", "0.0.0.0"},
        {"http://4294967295", "http", "255.255.255.255"},
        {"http://1.16777215", "http", "1.255.255.255"},
        {"http://\uFF11\uFF12\uFF17.0.0.1", "http", "127.0.0.1"},
        {"http://%31%32%37.1", "http", "127.0.0.1"},
        {"http://0x0000000000000000000001", "http", "0.0.0.1"},
        {"http://4294967296", kFails},
        {"http://1.16777216", kFails},
        {"http://256.1", kFails},
        {"http://1.2.3.09", kFails},
        {"http://foo.09", kFails},
        {"http://1.2.3.4.5", kFails},
        {"http://1..2", kFails},
        {"http://999999999999999999999999", kFails},
        {"http://1.2.3.4x", "http", "1.2.3.4x"},  // does not end in a number
        {"foo://0x7f.1", "foo", "0x7f.1"},        // opaque hosts stay as written
    });
}

TEST(UrlTest, Ipv6ParseAndSerialize) {
    expect_cases({
        {"http://[0:0:0:0:0:0:0:1]:81", "http", "[::1]", 81},
        {"http://[1:0:0:2::3:0]", "http", "[1::2:0:0:3:0]"},        // the first of two equal runs
        {"http://[1:0:0:0:2:0:0:0]", "http", "[1::2:0:0:0]"},       // first of the longest runs
        {"http://[1:2:0:4:5:6:7:8]", "http", "[1:2:0:4:5:6:7:8]"},  // one zero stays
        {"http://[::]", "http", "[::]"},
        {"http://[2001:DB8::0A]", "http", "[2001:db8::a]"},
        {"http://[::ffff:1.2.3.4]", "http", "[::ffff:102:304]"},
        {"http://[1:2:3:4:5:6:1.2.3.4]", "http", "[1:2:3:4:5:6:102:304]"},
        {"foo://[::1]", "foo", "[::1]"},
        {"file://[::1]/", "file", "[::1]"},
        {"http://[1:2:3:4:5:6:7:1.2.3.4]", kFails},
        {"http://[::1.2.3.04]", kFails},
        {"http://[::1.2.3]", kFails},
        {"http://[1::2::3]", kFails},
        {"http://[1:2:3:4:5:6:7:8:9]", kFails},
        {"http://[1:2:3:4:5:6:7]", kFails},
        {"http://[12345::]", kFails},
        {"http://[:1]", kFails},
        {"http://[1:]", kFails},
        {"http://[]", kFails},
        {"http://[::1", kFails},
        {"http://[::1]x", kFails},
    });
}

// Hosts of other schemes keep their case and percent-encode bytes outside printable ASCII with
// upper-case hex. They still refuse a space, ^ and a backslash, and an empty host with a port or
// user part.
TEST(UrlTest, OpaqueHosts) {
    expect_cases({
        {"foo://HoSt", "foo", "HoSt"},
        {"foo://\u00FCber", "foo", "%C3%BCber"},
        {"foo://a\x01"
         "b\x7f",
         "foo", "a%01b%7F"},
        {"foo://a%zz", "foo", "a%zz"},
        {"foo://@h", "foo", "h"},
        {"foo://a b", kFails},
        {"foo://a^b", kFails},
        {"foo://a\\b", kFails},
        {"foo://:5", kFails},
        {"foo://u@", kFails},
    });
}

// localhost in any case or encoding gives the empty host, and so does a drive letter such as C: or
// c|. Other hosts are lower-cased, and IPv4 forms are read as for http.
TEST(UrlTest, FileHosts) {
    expect_cases({
        {"file:///etc/hosts", "file", ""},
        {"file:x", "file", ""},
        {"file:/x", "file", ""},
        {"file://LocalHost/x", "file", ""},
        {"file://loc%61lhost/x", "file", ""},
        {"file://Server/share", "file", "server"},
        {"file:\\\\server\\share", "file", "server"},
        {"file://C:/x", "file", ""},
        {"file://c|/x", "file", ""},
        {"file://127.1/", "file", "127.0.0.1"},
        {"file://ab:/x", kFails},
        {"file://user@server/", kFails},
    });
}

// Inputs are bytes: invalid UTF-8 reads as U+FFFD, which no domain accepts but
// an opaque host keeps percent-encoded.
TEST(UrlTest, InvalidUtf8) {
    expect_cases({
        {"http://a\xff.com", kFails},
        {"foo://a\xff", "foo", "a%EF%BF%BD"},
        {"http://x/\xc3", "http", "x"},
    });
}

// What the parser answers parses again to the same answer.
TEST(UrlTest, SerializedFormParsesTheSame) {
    for (const char* input : {"https://B\u00DCCHER.de:8080/x", "http://0x7f.1", "http://[1:0::1]",
                              "foo://a\x01%41", "file://server/x", "ws://a.b.c.:1"}) {
        auto url = parse_url(input);
        ASSERT_TRUE(url && url->host) << input;
        std::string again = url->scheme + "://" + *url->host +
                            (url->port ? ":" + std::to_string(*url->port) : "") + "/";
        auto reparsed = parse_url(again);
        ASSERT_TRUE(reparsed) << again;
        EXPECT_EQ(reparsed->host, url->host) << again;
        EXPECT_EQ(reparsed->port, url->port) << again;
    }
}

}  // namespace
}  // namespace quorvel
