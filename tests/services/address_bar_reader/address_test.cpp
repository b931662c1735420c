#include "services/address_bar_reader/address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvel::services {
namespace {

TEST(AddressBarUrlTest, LooksLikeUrl) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"https://example.com/path?q=1", true},
        {"http://x", true},  // a scheme of its own needs no dot
        {"example.com", true},
        {"localhost:8765/index.html", true},  // accepted here; it names no site
        {"a.b", true},
        {"example.com\twith\ttabs", true},  // only the plain space counts
        {"HTTPS://example.com", false},     // the scheme test is case-sensitive
        {"ftp://example.com", false},
        {"chrome://settings", false},
        {"://example.com", false},
        {"file:///home/user/page.html", false},
        {"what is a web address", false},
        {"search for example.com please", false},
        {"intranet", false},
        {"", false},
        {std::string(2048 - 4, 'a') + ".com", true},
        {std::string(2049 - 4, 'a') + ".com", false},
        {"https://" + std::string(2048 - 8, 'a'), true},
        {"https://" + std::string(2049 - 8, 'a'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looks_like_url(c.text), c.accepted)
            << c.text.substr(0, 60) << " (" << c.text.size() << " bytes)";
    }
}

TEST(AddressBarUrlTest, UrlToDomain) {
    struct Case {
        std::string text;
        std::optional<std::string> domain;
    };
    const Case cases[] = {
        {"https://www.example.com/path", "example.com"},
        {"example.com", "example.com"},
        {"news.example.co.uk/story?id=1", "news.example.co.uk"},
        {"  https://Example.COM:8443/x  ", "example.com"},
        {"HTTP://WWW.Example.org", "example.org"},
        {"https://user:secret@www.site.org:443/", "site.org"},
        {"www.www.example.com", "www.example.com"},  // one "www." goes, not two
        {"wwwexample.com", "wwwexample.com"},
        {"https://www./", std::nullopt},
        {"www.", std::nullopt},
        {"https://www.localhost/", std::nullopt},  // what is left has no dot
        {"intranet", std::nullopt},
        {"http://intranet/wiki", std::nullopt},
        {"localhost:8765/index.html", std::nullopt},
        {"192.168.1.10:8080/admin", "192.168.1.10"},
        {"http://10.0.0.5/", "10.0.0.5"},
        {"http://0x7f.1/", "127.0.0.1"},  // read as a browser reads it
        {"http://[::1]:8080/", std::nullopt},
        {"https://www.bücher.de/", "xn--bcher-kva.de"},
        {"what is a url", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_to_domain(c.text), c.domain) << "'" << c.text << "'";
    }
}

TEST(AddressBarUrlTest, BrowsersAreTheKnownStems) {
    // Debian's Firefox runs as firefox-esr, its Chromium as chromium.
    for (const char* stem :
         {"arc", "tor", "brave", "opera", "shift", "comet", "chrome", "msedge", "vivaldi",
          "thorium", "firefox", "chromium", "iexplore", "duckduckgo", "firefox-esr"}) {
        EXPECT_TRUE(is_browser_stem(stem)) << stem;
    }
    for (const char* stem : {"", "code", "Chrome", "chrome.exe", "firefox-esr-bin", "google-chrome",
                             "microsoft-edge", "safari", "explorer"}) {
        EXPECT_FALSE(is_browser_stem(stem)) << stem;
    }
}

}  // namespace
}  // namespace quorvel::services
