// What crosses from the program to the privileged helper and back.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/hosts_helper_protocol.h"

namespace quorvel::platform {
namespace {

TEST(HostsHelperRequest, CarriesTheEntriesAndTheEmptyList) {
    const std::vector<BlocklistEntries> cases = {
        {{"a.com", "a.com", "www.b.org", "1.2.3.4.com"}, false},
        {{}, true},   // the caller's list was empty: the section says so
        {{}, false},  // it held only entries that were refused
    };
    for (const auto& entries : cases) {
        auto decoded = decode_hosts_request(encode_hosts_request(entries));
        ASSERT_TRUE(decoded.has_value()) << encode_hosts_request(entries);
        EXPECT_EQ(*decoded, entries);
    }
    EXPECT_EQ(encode_hosts_request({{"a.com"}, false}), "quorvel-blocklist 1\ngiven\na.com\nend\n");
    EXPECT_EQ(encode_hosts_removal_request(), "quorvel-blocklist 1\nremove\nend\n");
    auto removal = decode_hosts_request(encode_hosts_removal_request());
    ASSERT_TRUE(removal.has_value());
    EXPECT_FALSE(removal->has_value());
}

TEST(HostsHelperRequest, RefusesAnythingButPlainHostNames) {
    const std::string head = "quorvel-blocklist 1\ngiven\n";
    const std::vector<std::string> refused = {
        "",
        "quorvel-blocklist 2\ngiven\nend\n",
        head + "a.com\n",                    // cut short: no end line
        head + "a.com\nend",                 // the last line unfinished
        "quorvel-blocklist 1\nsome\nend\n",  // neither form of the list
        "quorvel-blocklist 1\nnone given\na.com\nend\n",
        "quorvel-blocklist 1\nremove\na.com\nend\n",  // a removal names nothing
        "quorvel-blocklist 1\nremove\n",
        head + "A.com\nend\n",  // not in its normal form
        head + " a.com\nend\n",
        head + "a.com \nend\n",
        head + "a.com\r\nend\n",
        head + "0.0.0.0 evil.com\nend\n",  // a hosts line of its own
        head + "localhost\nend\n",
        head + "a..com\nend\n",
        head + "\nend\n",
        head + "caf\xC3\xA9.com\nend\n",
        head + std::string("a.com\0.b\nend\n", 13),
    };
    for (const auto& text : refused) {
        auto r = decode_hosts_request(text);
        ASSERT_FALSE(r.has_value()) << testing::PrintToString(text);
        EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
    }
}

// Names of this machine or the local network: blocking one for everyone would
// only break local services, so no request may carry one.
TEST(HostsHelperRequest, RefusesLocalAndSpecialUseNames) {
    for (const char* name : {"10.0.0.5", "localhost.localdomain", "db.corp.internal",
                             "printer.local", "router.home.arpa", "nas.lan"}) {
        auto r =
            decode_hosts_request(fmt::format("quorvel-blocklist 1\ngiven\na.com\n{}\nend\n", name));
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error().display(),
                  "invalid input: line 4 names a local or special-use name, which no user may "
                  "block for everyone")
            << name;
    }
}

TEST(HostsHelperRequest, IsBounded) {
    std::string many = "quorvel-blocklist 1\ngiven\n";
    for (size_t i = 0; i <= kHostsHelperMaxDomains; ++i) many += "a.com\n";
    many += "end\n";
    auto r = decode_hosts_request(many);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "invalid input: the request holds more than 16384 domains");

    std::string big(kHostsHelperMaxRequestBytes + 1, 'a');
    EXPECT_FALSE(decode_hosts_request(big).has_value());
}

TEST(HostsHelperReply, CarriesEveryOutcome) {
    const std::vector<Result<void>> outcomes = {
        Result<void>(),
        AppError::not_found("hosts file not found at /etc/hosts"),
        AppError::permission_denied("writing to /etc/hosts requires elevated permissions. x"),
        AppError::io("No space left on device (os error 28)"),
        AppError::internal("%SystemRoot% not set"),
        AppError::invalid("line 3 is not a host name"),
    };
    for (const auto& outcome : outcomes) {
        auto decoded = decode_hosts_reply(encode_hosts_reply(outcome));
        ASSERT_TRUE(decoded.has_value()) << encode_hosts_reply(outcome);
        ASSERT_EQ(decoded->has_value(), outcome.has_value());
        if (!outcome) {
            EXPECT_EQ(decoded->error().display(), outcome.error().display());
        }
    }
    // A message never spans lines.
    EXPECT_EQ(encode_hosts_reply(AppError::io("a\nb")), "error Io a b\n");
    for (const char* text : {"", "ok\nok\n", "error", "error Nope x\n", "error Io\n", "fine\n"}) {
        EXPECT_FALSE(decode_hosts_reply(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace quorvel::platform
