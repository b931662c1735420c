// The site a visited address is counted under.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "domain/browser_history/registrable_domain.h"

namespace quorvel::test {
namespace {

using domain::registrable_domain;

TEST(RegistrableDomain, Table) {
    struct Case {
        std::string url;
        std::optional<std::string> domain;
    };
    const Case cases[] = {
        {"https://label1.label2.label3/", "label2.label3"},
        {"https://a.b.c.example.com/path?q#f", "example.com"},
        {"http://example.com", "example.com"},
        // Below a listed two-label suffix the site has three labels.
        {"https://label1.label2.co.uk/", "label2.co.uk"},
        {"https://x.y.z.com.au/", "z.com.au"},
        {"https://news.bbc.co.uk/", "bbc.co.uk"},
        {"https://a.b.school.nz/", "b.school.nz"},
        // An unlisted pair is an ordinary one.
        {"https://a.b.co.ukx/", "co.ukx"},
        {"https://a.b.com.de/", "com.de"},
        // A host that is itself a listed suffix stays as it is.
        {"https://co.uk/", "co.uk"},
        // "www." goes once, before the labels are counted.
        {"https://www.example.com/", "example.com"},
        {"https://www.co.uk/", "co.uk"},
        {"https://www.www.co.uk/", "www.co.uk"},
        {"https://wwwexample.com/", "wwwexample.com"},
        // A bare machine name has no site.
        {"http://localhost:8080/", std::nullopt},
        {"http://www/", std::nullopt},
        // Addresses stay whole.
        {"http://10.0.0.5/", "10.0.0.5"},
        {"http://0x7f.1/", "127.0.0.1"},
        {"http://[::1]:3000/", "[::1]"},
        {"https://[2001:db8::1]/", "[2001:db8::1]"},
        // Only http and https.
        {"ftp://example.com/", std::nullopt},
        {"file:///etc/hosts", std::nullopt},
        {"chrome://settings/", std::nullopt},
        {"about:blank", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
        // Scheme and host are read in lower case; user info and port are not part of it.
        {"HTTPS://WWW.Example.COM/Path", "example.com"},
        {"https://user:pw@Sub.Example.org:8443/p", "example.org"},
        // International names in their ASCII form.
        {"https://www.b\xC3\xBC"
         "cher.de/",
         "xn--bcher-kva.de"},
    };
    for (const Case& c : cases) EXPECT_EQ(registrable_domain(c.url), c.domain) << c.url;
}

}  // namespace
}  // namespace quorvel::test
