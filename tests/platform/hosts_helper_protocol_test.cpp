// What crosses from the program to the privileged helper and back.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/hosts_helper_protocol.h"
#include "platform/hosts_lock_record.h"

namespace quorvel::platform {
namespace {

// The reader's clock: the lock lines' horizon is counted from it.
constexpr int64_t kProtocolNow = 1'800'000'000'000;
constexpr int64_t kProtocolDay = 24 * 3600 * 1000;

TEST(HostsHelperRequest, CarriesTheEntriesAndTheEmptyList) {
    const std::vector<BlocklistEntries> cases = {
        {{"a.com", "a.com", "www.b.org", "1.2.3.4.com"}, false},
        {{}, true},   // the caller's list was empty: the section says so
        {{}, false},  // it held only entries that were refused
    };
    for (const auto& entries : cases) {
        auto decoded = decode_hosts_request(encode_hosts_request(entries), kProtocolNow);
        ASSERT_TRUE(decoded.has_value()) << encode_hosts_request(entries);
        EXPECT_EQ(*decoded, entries);
    }
    EXPECT_EQ(encode_hosts_request({{"a.com"}, false}), "quorvel-blocklist 1\ngiven\na.com\nend\n");
    EXPECT_EQ(encode_hosts_removal_request(), "quorvel-blocklist 1\nremove\nend\n");
    auto removal = decode_hosts_request(encode_hosts_removal_request(), kProtocolNow);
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
        auto r = decode_hosts_request(text, kProtocolNow);
        ASSERT_FALSE(r.has_value()) << testing::PrintToString(text);
        EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
    }
}

// Names of this machine or the local network: blocking one for everyone would
// only break local services, so no request may carry one.
TEST(HostsHelperRequest, RefusesLocalAndSpecialUseNames) {
    for (const char* name : {"10.0.0.5", "localhost.localdomain", "db.corp.internal",
                             "printer.local", "router.home.arpa", "nas.lan"}) {
        auto r = decode_hosts_request(
            fmt::format("quorvel-blocklist 1\ngiven\na.com\n{}\nend\n", name), kProtocolNow);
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
    auto r = decode_hosts_request(many, kProtocolNow);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "invalid input: the request holds more than 16384 domains");

    std::string big(kHostsHelperMaxRequestBytes + 1, 'a');
    EXPECT_FALSE(decode_hosts_request(big, kProtocolNow).has_value());
}

TEST(HostsHelperRequest, CarriesLockWindowsAfterTheDomains) {
    const HostsLockWindow locked{"b.org", kProtocolNow - 1000, kProtocolNow + 3'600'000};
    const HostsLockWindow later{"a.com", kProtocolNow + kProtocolDay,
                                kProtocolNow + 2 * kProtocolDay};
    const std::vector<BlocklistEntries> cases = {
        {{"a.com", "www.b.org"}, false, {locked, later}},
        // A break of a locked session with nothing else blocked: no domain, a lock to come.
        {{}, true, {later}},
        // An ended window is still a window: the helper drops it by its own clock.
        {{"a.com"}, false, {{"a.com", 5, 6}}},
    };
    for (const auto& entries : cases) {
        auto decoded = decode_hosts_request(encode_hosts_request(entries), kProtocolNow);
        ASSERT_TRUE(decoded.has_value()) << encode_hosts_request(entries);
        ASSERT_TRUE(decoded->has_value());
        EXPECT_EQ(**decoded, entries);
    }
    EXPECT_EQ(encode_hosts_request({{"a.com"}, false, {{"a.com", 10, 20}}}),
              "quorvel-blocklist 1\ngiven\na.com\nlock 10 20 a.com\nend\n");
}

TEST(HostsHelperRequest, RefusesLockLinesOutOfForm) {
    const std::string head = "quorvel-blocklist 1\ngiven\na.com\n";
    const int64_t last = kProtocolNow + kMaxLockHorizonMs;
    struct Case {
        std::string line;
        std::string said;
    };
    const std::string not_lock = "invalid input: line 4 is not a lock";
    const std::vector<Case> cases = {
        {"lock 10 20", not_lock},
        {"lock 10 20 a.com extra", not_lock},
        {"lock  10 20 a.com", not_lock},
        {"lock 10 20  a.com", not_lock},
        {"lock -10 20 a.com", not_lock},
        {"lock +10 20 a.com", not_lock},
        {"lock 010 20 a.com", not_lock},
        {"lock 0x10 20 a.com", not_lock},
        {"lock 20 20 a.com", not_lock},  // until must come after from
        {"lock 30 20 a.com", not_lock},
        {"lock 10 99999999999999999999 a.com", not_lock},  // past int64
        {"lock 10 20 A.com", not_lock},                    // not in its bare form
        {"lock 10 20 www.a.com", not_lock},
        {"lock 10 20 localhost.localdomain", not_lock},
        {"lock 10 20 a.com\r", not_lock},
        {"lock 10 20 caf\xC3\xA9.com", not_lock},
        {"lock", "invalid input: line 4 is not a host name"},
        {fmt::format("lock 10 {} a.com", last + 1),
         "invalid input: line 4 locks past 31 days from now"},
    };
    for (const auto& c : cases) {
        auto r = decode_hosts_request(head + c.line + "\nend\n", kProtocolNow);
        ASSERT_FALSE(r.has_value()) << testing::PrintToString(c.line);
        EXPECT_EQ(r.error().display(), c.said) << testing::PrintToString(c.line);
    }
    // The horizon's own edge, and a lock of the smallest numbers, are taken.
    for (const std::string& line :
         {fmt::format("lock 10 {} a.com", last), std::string("lock 0 1 a.com")}) {
        EXPECT_TRUE(decode_hosts_request(head + line + "\nend\n", kProtocolNow).has_value())
            << line;
    }
    // A removal carries no locks.
    EXPECT_FALSE(
        decode_hosts_request("quorvel-blocklist 1\nremove\nlock 10 20 a.com\nend\n", kProtocolNow)
            .has_value());
}

TEST(HostsHelperRequest, BoundsTheLockLines) {
    std::string many = "quorvel-blocklist 1\nnone given\n";
    for (size_t i = 0; i <= kMaxLockWindowsPerRequest; ++i) {
        many += fmt::format("lock {} {} a.com\n", kProtocolNow + 2 * i, kProtocolNow + 2 * i + 1);
    }
    auto r = decode_hosts_request(many + "end\n", kProtocolNow);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "invalid input: the request holds more than 4096 locks");
    // One fewer is taken: the bound is the count, not the lines' length.
    size_t cut = many.rfind("lock ");
    EXPECT_TRUE(decode_hosts_request(many.substr(0, cut) + "end\n", kProtocolNow).has_value());
}

TEST(HostsHelperReply, TellsALockRefusalFromOtherRefusals) {
    const AppError refusal = hosts_lock_refusal("a.com", kProtocolNow + 3'600'000, kProtocolNow);
    EXPECT_TRUE(refusal.message().starts_with("a.com is locked until ")) << refusal.message();
    EXPECT_TRUE(is_hosts_lock_refusal(refusal));
    // As the program reads it back from the helper's answer.
    auto replied = decode_hosts_reply(encode_hosts_reply(refusal));
    ASSERT_TRUE(replied.has_value() && !replied->has_value());
    EXPECT_TRUE(is_hosts_lock_refusal(replied->error()));
    for (const AppError& other : {
             AppError::permission_denied("writing to /etc/hosts requires elevated permissions. x"),
             AppError::permission_denied("refusing to write /etc/hosts: it is not a regular file"),
             AppError::invalid("a.com is locked until 14:30"),
             AppError::permission_denied("a.com is locked until "),
         }) {
        EXPECT_FALSE(is_hosts_lock_refusal(other)) << other.display();
    }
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
