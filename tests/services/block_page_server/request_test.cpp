/*
 * Tests the request-side helpers of the block page server as plain functions on strings. The head
 * parsers (Content-Length, completeness against kRequestCap, the request line and headers) feed
 * the policy checks: allowed and echoable origins, the extension's engine, query values, and
 * whether a block page may post from a blocked name. block_page_site and block_page_return pick
 * what the page shows and where it returns; fill_block_page injects both as escaped script
 * literals. The reply formatters are compared byte for byte, so any change to a header or its
 * order fails here first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/block_page_server/replies.h"
#include "services/block_page_server/request.h"

namespace quorvel::services {
namespace {

// content_length_of reads only the first header line whose name is Content-Length in any letter
// case. A leading '+' and blanks around the digits are accepted; a blank before the colon, a '-',
// trailing non-digits, no digits, or a value above the uint64_t maximum all give 0. Trace: with
// "x" and then "9", the first matching line yields 0 and the later one is never tried.
TEST(BlockPageRequest, ContentLengthFollowsTheFirstLineThatNamesIt) {
    struct Case {
        const char* head;
        // uint64_t, so the largest value still parses and one more overflows to 0.
        uint64_t length;
    };
    const std::vector<Case> cases = {
        {"POST / HTTP/1.1\r\nContent-Length: 12", 12},
        {"POST / HTTP/1.1\r\ncontent-length:7", 7},
        {"POST / HTTP/1.1\r\nCONTENT-LENGTH:  +30  ", 30},
        {"POST / HTTP/1.1\nContent-Length: 5", 5},      // bare LF lines
        {"POST / HTTP/1.1\r\nContent-Length : 12", 0},  // blank before the colon
        {"POST / HTTP/1.1\r\nContent-Length: -1", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 12a", 0},
        {"POST / HTTP/1.1\r\nContent-Length: +", 0},
        {"POST / HTTP/1.1\r\nContent-Length: ", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551615", 18446744073709551615u},
        {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551616", 0},    // overflow
        {"POST / HTTP/1.1\r\nContent-Length: x\r\nContent-Length: 9", 0},  // the first decides
        {"POST / HTTP/1.1\r\nX-Content-Length: 9", 0},
        {"POST / HTTP/1.1", 0},
    };
    // Streams the head into the failure message so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(content_length_of(c.head), c.length) << c.head;
}

// request_complete is true once the head has ended and the announced body has fully arrived, or
// once the text is longer than kRequestCap.
TEST(BlockPageRequest, IsCompleteWithItsBodyOrPastTheCap) {
    // No blank line yet, so the head has not ended.
    EXPECT_FALSE(request_complete("GET / HTTP/1.1\r\nHost: a\r\n"));
    EXPECT_TRUE(request_complete("GET / HTTP/1.1\r\nHost: a\r\n\r\n"));
    // Announced 4 body bytes, only 2 arrived.
    EXPECT_FALSE(request_complete("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab"));
    EXPECT_TRUE(request_complete("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd"));
    // A length no client could send does not overflow into "complete".
    EXPECT_FALSE(
        request_complete("POST / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\nab"));
    // Past the cap the request is taken as it stands, head end or not.
    EXPECT_FALSE(request_complete(std::string(kRequestCap, 'a')));
    // Exactly kRequestCap bytes with no head end stays incomplete; one byte more is complete, so
    // only a size greater than the cap counts.
    EXPECT_TRUE(request_complete(std::string(kRequestCap + 1, 'a')));
    // The head announces 100000 bytes, but head plus kRequestCap body bytes is already over the
    // cap, so it counts as complete and the handler gets a cut-off body.
    EXPECT_TRUE(request_complete("POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" +
                                 std::string(kRequestCap, 'b')));
}

// Header names match in any letter case, values are trimmed, path is the target before '?', and no
// body gives an empty one.
TEST(BlockPageRequest, ParsesTheRequestLineAndTheHeadsHeaders) {
    auto r = parse_block_page_request(
        "GET /api/info?x=1 HTTP/1.1\r\nhOsT:  LocalHost:8732 \r\nORIGIN: http://a.test\r\n\r\n");
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/api/info?x=1");
    EXPECT_EQ(r.path, "/api/info");
    // Host loses its port but keeps its letter case; lower-casing is left to block_page_site.
    EXPECT_EQ(r.host, "LocalHost");
    EXPECT_EQ(r.origin, "http://a.test");
    // No key header at all gives nullopt.
    EXPECT_EQ(r.key, std::nullopt);
    EXPECT_EQ(r.body, "");

    // The key as sent, an empty one told apart from none.
    EXPECT_EQ(parse_block_page_request("GET / HTTP/1.1\r\nx-QUORVEL-key:  k1 \r\n\r\n").key, "k1");
    EXPECT_EQ(parse_block_page_request("GET / HTTP/1.1\r\nX-Quorvel-Key:\r\n\r\n").key, "");
    // A key line after the blank line belongs to the body, so no key is seen.
    EXPECT_EQ(parse_block_page_request("GET / HTTP/1.1\r\n\r\nX-Quorvel-Key: k1").key,
              std::nullopt);

    // A request line holding only a method gets "/" as both target and path; absent headers leave
    // host and origin empty.
    auto bare = parse_block_page_request("GET\r\n\r\n");
    EXPECT_EQ(bare.method, "GET");
    EXPECT_EQ(bare.target, "/");
    EXPECT_EQ(bare.path, "/");
    EXPECT_EQ(bare.host, "");
    EXPECT_EQ(bare.origin, "");

    // Empty input gives empty fields rather than an error.
    EXPECT_EQ(parse_block_page_request("").method, "");
}

// Only lines before the first blank line are headers; the body is kept verbatim, so text in a body
// can never supply Origin or Host.
TEST(BlockPageRequest, HeaderLinesInTheBodyAreNeverHeaders) {
    auto r = parse_block_page_request(
        "POST /api/unblock HTTP/1.1\r\nContent-Length: 40\r\n\r\nOrigin: http://evil.test\r\nHost: "
        "x\r\n");
    EXPECT_EQ(r.origin, "");
    EXPECT_EQ(r.host, "");
    EXPECT_EQ(r.body, "Origin: http://evil.test\r\nHost: x\r\n");
}

// 0xFF is not valid UTF-8; it comes out as U+FFFD encoded as EF BF BD, leaving the target valid
// UTF-8.
TEST(BlockPageRequest, InvalidBytesBecomeReplacementCharacters) {
    auto r = parse_block_page_request("GET /\xff HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.target, "/\xEF\xBF\xBD");
}

TEST(BlockPageRequest, OriginAllowList) {
    struct Case {
        const char* origin;
        bool allowed;
        bool echoed;
        // Defaults to false, so only the extension rows set it.
        bool extension = false;
    };
    const std::vector<Case> cases = {
        {"", true, false},
        {"   ", true, false},
        {"chrome-extension://abcdefghijklmnop", true, true, true},
        {"chrome-extension://", true, false, true},  // allowed, but not an origin to name back
        {"http://127.0.0.1", true, true},
        {"http://localhost", true, true},
        {"HTTP://LOCALHOST:8732", true, true},
        {"http://localhost:", true, false},
        {"http://127.0.0.1:80 x", true, false},  // not a well-formed origin: never echoed
        {"https://localhost", false, false},
        {"https://127.0.0.1:8732", false, false},
        {"http://localhost.evil.test", false, false},
        {"http://127.0.0.1.evil.test", false, false},
        // Firefox's extensions, by a random per-install id.
        {"moz-extension://4b2e9c1a-0f3d-4c55-9a1e-7d0c2b8e6f10", true, true, true},
        {"MOZ-EXTENSION://abc", true, true, true},
        {"moz-extensions://abc", false, false},
        {"safari-web-extension://abc", false, false},
        {"http://chrome-extension://abc", false, false},
        {"null", false, false},
        {"http://evil.test", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_allowed_origin(c.origin), c.allowed) << c.origin;
        EXPECT_EQ(is_extension_origin(c.origin), c.extension) << c.origin;
        auto echoed = echoable_origin(c.origin);
        EXPECT_EQ(echoed.has_value(), c.echoed) << c.origin;
        if (echoed) {
            EXPECT_EQ(*echoed, c.origin);  // letter case kept
        }
    }
}

// extension_browser goes by the origin's scheme first, even against the User-Agent; with no origin
// it falls back to the User-Agent; a web page's origin or an unknown agent gives nullopt.
TEST(BlockPageRequest, WhichEngineAnExtensionRequestComesFrom) {
    const std::string kFirefox =
        "Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0";
    const std::string kChromium =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/156.0.0.0 Safari/537.36";
    struct Case {
        std::string origin;
        std::string user_agent;
        std::optional<domain::BrowserFamily> browser;
    };
    const std::vector<Case> cases = {
        {"chrome-extension://abc", kFirefox,
         domain::BrowserFamily::chromium},  // the origin decides
        {"moz-extension://abc", kChromium, domain::BrowserFamily::firefox},
        {"", kFirefox, domain::BrowserFamily::firefox},
        {"", kChromium, domain::BrowserFamily::chromium},
        {"", "curl/8.0", std::nullopt},
        {"http://127.0.0.1:8732", kChromium, std::nullopt},  // a page, not an extension
    };
    for (const auto& c : cases) {
        // Fields are set by hand so only the decision is under test, not parsing.
        BlockPageRequest r;
        r.origin = c.origin;
        r.user_agent = c.user_agent;
        EXPECT_EQ(extension_browser(r), c.browser) << c.origin << " " << c.user_agent;
    }
    // Parsing keeps the User-Agent whole, spaces and parentheses included.
    auto parsed =
        parse_block_page_request("GET / HTTP/1.1\r\nUser-Agent: " + kFirefox + "\r\n\r\n");
    EXPECT_EQ(parsed.user_agent, kFirefox);
}

// query_value looks only after the '?', splits pairs on '&', and returns the value of the first
// pair whose name equals the given one exactly; "sites" and a path segment "site=a.test" do not
// match.
TEST(BlockPageRequest, QueryValueTakesTheFirstPairOfThatName) {
    struct Case {
        const char* target;
        // optional<string_view> separates a present empty value, "/?site=", from no pair at all.
        std::optional<std::string_view> value;
    };
    const std::vector<Case> cases = {
        {"/api/extension/heartbeat?site=a.test&focused=1", "a.test"},
        {"/?focused=0&site=b.test&site=c.test", "b.test"},
        {"/?site=", ""},
        {"/?site", std::nullopt},  // a pair without '=' is skipped
        {"/?sites=a.test", std::nullopt},
        {"/site=a.test", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(query_value(c.target, "site"), c.value) << c.target;
}

TEST(BlockPageRequest, BlockPageUnderABlockedNameMustPostFromThatName) {
    // "Video.test" stored with a capital still matches Host "video.test".
    const std::vector<std::string> blocked = {"news.test", "Video.test"};
    struct Case {
        const char* host;
        const char* origin;
        bool own_page;
    };
    const std::vector<Case> cases = {
        {"news.test", "http://news.test", true},
        {"NEWS.test", "http://news.TEST:80", true},
        {"video.test", "http://video.test", true},
        {"news.test", "http://evil.test", false},
        {"news.test", "https://news.test", false},
        {"news.test", "", false},
        {"news.test", "http://news.test/path", false},
        {"evil.test", "http://evil.test", false},
        {"", "http://news.test", false},
    };
    for (const auto& c : cases) {
        BlockPageRequest r;
        r.host = c.host;
        r.origin = c.origin;
        EXPECT_EQ(is_block_page_under_blocked_name(r, blocked), c.own_page)
            << c.host << " " << c.origin;
    }
}

TEST(BlockPageRequest, SiteComesFromTheQueryElseTheHost) {
    struct Case {
        const char* request;
        std::string site;
    };
    const std::vector<Case> cases = {
        {"GET /?site=Example.COM HTTP/1.1\r\nHost: other.test\r\n\r\n", "Example.COM"},
        {"GET /?site=www.a.test%2F HTTP/1.1\r\n\r\n", "www.a.test%2F"},  // as sent
        {"GET /?x&a=1&site=%20b.test HTTP/1.1\r\n\r\n", "%20b.test"},
        {"GET /?site=first&site=second HTTP/1.1\r\n\r\n", "first"},
        {"GET /?site=&site=second HTTP/1.1\r\nHost: h.test\r\n\r\n", "h.test"},
        {"GET /?site HTTP/1.1\r\nHost: h.test\r\n\r\n", "h.test"},
        {"GET /?Site=x HTTP/1.1\r\nHost: h.test\r\n\r\n", "h.test"},
        {"GET / HTTP/1.1\r\nHost: WWW.Example.COM:8080\r\n\r\n", "example.com"},
        {"GET / HTTP/1.1\r\nHost: wwwx.test\r\n\r\n", "wwwx.test"},
        {"GET / HTTP/1.1\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(block_page_site(parse_block_page_request(c.request)), c.site) << c.request;
    }
    // At most 200 characters, cut between characters, not bytes.
    std::string long_site(300, 'a');
    EXPECT_EQ(
        block_page_site(parse_block_page_request("GET /?site=" + long_site + " HTTP/1.1\r\n\r\n")),
        std::string(200, 'a'));
    std::string wide;
    // 250 two-byte characters are 500 bytes; keeping 200 characters keeps 400 bytes, never half a
    // character.
    for (int i = 0; i < 250; ++i) wide += "\xC3\xA9";  // é
    std::string cut =
        block_page_site(parse_block_page_request("GET /?site=" + wide + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(cut, wide.substr(0, 400));
}

// fill_block_page inserts one script right before </head>, assigning the site as a quoted literal.
TEST(BlockPageRequest, TheSiteIsInjectedAsAScriptLiteralThatCannotEndTheScript) {
    const std::string doc = "<html><head><title>t</title></head><body>x</body></html>";
    EXPECT_EQ(fill_block_page(doc, "a.test"),
              "<html><head><title>t</title><script>window.__QUORVEL_SITE__ = "
              "\"a.test\";</script></head><body>x</body></html>");
    std::string filled = fill_block_page(doc, "a</script><script>alert(1)//\"\\\n<!--");
    EXPECT_NE(filled.find("= \"a\\u003c/script>\\u003cscript>alert(1)//\\\"\\\\\\n\\u003c!--\";"),
              std::string::npos)
        << filled;
    // The raw closing tag followed by the injected script appears nowhere in the output.
    EXPECT_EQ(filled.find("</script><script>alert"), std::string::npos);

    // Without </head> the script goes right before <body>; with neither it is prepended.
    EXPECT_EQ(fill_block_page("<p>no head</p><body>b</body>", "s"),
              "<p>no head</p><script>window.__QUORVEL_SITE__ = \"s\";</script><body>b</body>");
    EXPECT_EQ(fill_block_page("plain", "s"),
              "<script>window.__QUORVEL_SITE__ = \"s\";</script>plain");
}

// Why the site is blocked follows the site in the same script, escaped the same way.
TEST(BlockPageRequest, TheBlockReasonFollowsTheSiteInTheSameScript) {
    const std::string doc = "<head></head>";
    // The reason pair becomes window.__QUORVEL_BLOCK__ with keys "focus" and "lock", both written
    // even when one is empty.
    EXPECT_EQ(fill_block_page(doc, "a.test", {"Blocked during your focus session, 3 min left", ""}),
              "<head><script>window.__QUORVEL_SITE__ = \"a.test\"; window.__QUORVEL_BLOCK__ = "
              "{\"focus\":\"Blocked during your focus session, 3 min left\",\"lock\":\"\"};"
              "</script></head>");
    // The lock text gets the same escaping as the site.
    std::string filled = fill_block_page(doc, "a.test", {"", "</script><!--"});
    EXPECT_NE(filled.find("\"lock\":\"\\u003c/script>\\u003c!--\"}"), std::string::npos) << filled;
    EXPECT_EQ(filled.find("</script><!--"), std::string::npos);
}

// Where the page returns once unblocked: the address the visitor asked for,
// only ever on the site that was unblocked; anything else leaves the page
// its site's front page (an empty answer).
TEST(BlockPageRequest, TheReturnAddressIsTheOneAskedAndOnlyOnTheUnblockedSite) {
    // name only labels the row in a failure message.
    struct Case {
        const char* name;
        std::string target;
        std::string host;
        std::string site;
        std::string returned;
    };
    // Reached through this machine's address, the return can only come from a from= pair.
    const std::string lo = "127.0.0.1:8732";
    const std::vector<Case> cases = {
        // The extension's redirect: the address as it was, its '&', '=' and '%' kept.
        {"path, query, port", "/?site=news.test&from=https://news.test:8443/a/b?q=1&x=%26y", lo,
         "news.test", "https://news.test:8443/a/b?q=1&x=%26y"},
        {"plain http", "/?site=news.test&from=http://news.test/", lo, "news.test",
         "http://news.test/"},
        {"www. of the site", "/?site=news.test&from=https://www.news.test/p", lo, "news.test",
         "https://www.news.test/p"},
        {"a name under the site", "/?site=news.test&from=https://m.news.test/p", lo, "news.test",
         "https://m.news.test/p"},
        {"the site named with www.", "/?site=www.news.test&from=https://news.test/p", lo,
         "www.news.test", "https://news.test/p"},
        {"letter case of the scheme and host", "/?site=News.Test&from=HTTPS://NEWS.test/P", lo,
         "News.Test", "HTTPS://NEWS.test/P"},
        {"the first from= decides",
         "/?site=news.test&from=https://news.test/?from=https://evil.test/", lo, "news.test",
         "https://news.test/?from=https://evil.test/"},
        // Reached under the blocked name: what arrived, over http.
        {"under the blocked name", "/a?b=1", "WWW.News.Test:8080", "news.test",
         "http://www.news.test:8080/a?b=1"},
        {"under the blocked name, no port", "/", "news.test", "news.test", "http://news.test/"},
        // Never another site, nor anything that is not a web address.
        {"another site", "/?site=news.test&from=https://evil.test/", lo, "news.test", ""},
        {"a name ending like the site", "/?site=news.test&from=https://evilnews.test/", lo,
         "news.test", ""},
        {"the site as a label of another", "/?site=news.test&from=https://news.test.evil.test/", lo,
         "news.test", ""},
        {"user info before another host", "/?site=news.test&from=https://news.test@evil.test/", lo,
         "news.test", ""},
        {"a backslash the browser reads as a slash",
         "/?site=news.test&from=https://evil.test\\@news.test/", lo, "news.test", ""},
        {"javascript:", "/?site=news.test&from=javascript:alert(1)//news.test", lo, "news.test",
         ""},
        {"data:", "/?site=news.test&from=data:text/html,news.test", lo, "news.test", ""},
        {"no scheme", "/?site=news.test&from=//news.test/", lo, "news.test", ""},
        {"a relative path", "/?site=news.test&from=/elsewhere", lo, "news.test", ""},
        {"an empty from", "/?site=news.test&from=", lo, "news.test", ""},
        {"a control character (DEL)", "/?site=news.test&from=https://news.test/a\x7f/b", lo,
         "news.test", ""},
        {"no from on loopback", "/?site=news.test", lo, "news.test", ""},
        {"not a pair named from", "/?site=news.test&xfrom=https://news.test/", lo, "news.test", ""},
        {"no site", "/?from=https://news.test/", lo, "", ""},
        {"under another name than the site", "/a", "other.test", "news.test", ""},
        {"an absolute target under the blocked name", "http://evil.test/", "news.test", "news.test",
         ""},
    };
    // Each row goes through the real parser, so Host and target reach block_page_return as the
    // server would see them.
    for (const Case& c : cases) {
        std::string text = "GET " + c.target + " HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n";
        EXPECT_EQ(block_page_return(parse_block_page_request(text), c.site), c.returned) << c.name;
    }
    // A return too long to be an address anyone typed or followed is dropped.
    std::string path(9000, 'a');
    EXPECT_EQ(block_page_return(parse_block_page_request("GET /?site=news.test&from=https://"
                                                         "news.test/" +
                                                         path + " HTTP/1.1\r\n\r\n"),
                                "news.test"),
              "");
}

// A non-empty return is written as window.__QUORVEL_RETURN__ after the site, escaped the same way;
// an empty one adds nothing, and the default {} reason adds no block object.
TEST(BlockPageRequest, TheReturnAddressFollowsInTheSameScriptOnlyWhenThereIsOne) {
    const std::string doc = "<head></head>";
    EXPECT_EQ(fill_block_page(doc, "a.test", {}, "https://a.test/p?q=1&r=</script>"),
              "<head><script>window.__QUORVEL_SITE__ = \"a.test\"; window.__QUORVEL_RETURN__ = "
              "\"https://a.test/p?q=1&r=\\u003c/script>\";</script></head>");
    EXPECT_EQ(fill_block_page(doc, "a.test", {}, ""),
              "<head><script>window.__QUORVEL_SITE__ = \"a.test\";</script></head>");
}

// Every formatter's head ends with the same two framing headers and the blank line; Content-Length
// counts body bytes, 3 for "<p>" and for "405".
TEST(BlockPageReplies, AreWrittenByteForByte) {
    // Every head ends so: no other page may show a reply in a frame.
    const std::string no_framing =
        "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n\r\n";
    EXPECT_EQ(format_response(200, "text/html; charset=utf-8", "<p>"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
              "3\r\nCache-Control: no-cache, no-store, must-revalidate\r\nConnection: "
              "close\r\n" +
                  no_framing + "<p>");
    EXPECT_EQ(format_method_not_allowed(),
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain\r\nContent-Length: "
              "3\r\nCache-Control: no-cache, no-store, must-revalidate\r\nConnection: "
              "close\r\n" +
                  no_framing + "405");
    // 41 is the byte count of the compact JSON body written after the head.
    EXPECT_EQ(format_json_response(403, Json{{"error", "origin not allowed"}, {"ok", false}}),
              "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: "
              "41\r\nCache-Control: no-cache, no-store, must-revalidate\r\nConnection: "
              "close\r\n" +
                  no_framing + "{\"error\":\"origin not allowed\",\"ok\":false}");
    // Given an origin, the API reply names it in Access-Control-Allow-Origin; given nullopt it
    // still allows GET but names no origin.
    EXPECT_EQ(format_api_json_response(Json{{"ok", true}}, std::string("http://localhost:3")),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
              "11\r\nCache-Control: no-cache, no-store, must-revalidate\r\n"
              "Access-Control-Allow-Origin: http://localhost:3\r\nAccess-Control-Allow-Methods: "
              "GET\r\nConnection: close\r\n" +
                  no_framing + "{\"ok\":true}");
    EXPECT_EQ(format_api_json_response(Json{{"ok", true}}, std::nullopt),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
              "11\r\nCache-Control: no-cache, no-store, must-revalidate\r\n"
              "Access-Control-Allow-Methods: GET\r\nConnection: close\r\n" +
                  no_framing + "{\"ok\":true}");
    // A preflight allows POST, GET and OPTIONS and the Content-Type and X-Quorvel-Key request
    // headers, echoing the origin only when one is passed.
    EXPECT_EQ(
        format_preflight(std::string("chrome-extension://abc")),
        "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: "
        "chrome-extension://abc\r\nAccess-Control-Allow-Methods: POST, GET, "
        "OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type, X-Quorvel-Key\r\nContent-Length: "
        "0\r\nConnection: close\r\n" +
            no_framing);
    EXPECT_EQ(
        format_preflight(std::nullopt),
        "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Methods: POST, GET, "
        "OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type, X-Quorvel-Key\r\nContent-Length: "
        "0\r\nConnection: close\r\n" +
            no_framing);
    // The stream's head: no length, kept open, readable by any extension.
    EXPECT_EQ(event_stream_head(),
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
              "Cache-Control: no-cache, no-store, must-revalidate\r\nConnection: keep-alive\r\n"
              "Access-Control-Allow-Origin: *\r\n" +
                  no_framing);
    // The event texts are fixed constants; their sizes are pinned so any change to them is
    // noticed.
    EXPECT_EQ(kConnectedEvent.size(), 42u);
    EXPECT_EQ(kChangedEvent.size(), 35u);
    EXPECT_EQ(kKeepAliveComment.size(), 14u);
}

}  // namespace
}  // namespace quorvel::services
