// The rules the hosts helper keeps locks by: a union that never shortens a
// stretch, the sites a write may not leave out, and a record read strictly.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/hosts_lock_record.h"

namespace quorvel::platform {
namespace {

// A fixed instant in milliseconds, so every window below is measured from the same "now" and the
// tests do not depend on the clock.
constexpr int64_t kRecordNow = 1'800'000'000'000;
constexpr int64_t kRecordHour = 3'600'000;

// Builds a window from hour offsets around kRecordNow. For example, lock_of("a.com", -1, 1) runs
// from now - 3,600,000 to now + 3,600,000.
HostsLockWindow lock_of(std::string site, int64_t from_hours, int64_t until_hours) {
    return {std::move(site), kRecordNow + from_hours * kRecordHour,
            kRecordNow + until_hours * kRecordHour};
}

TEST(HostsLockRecord, AMergeAddsAndLengthensButNeverShortens) {
    struct Case {
        const char* name;
        std::vector<HostsLockWindow> kept;
        std::vector<HostsLockWindow> added;
        std::vector<HostsLockWindow> merged;
    };
    // A site's stretches are kept as a union. Touching ones join: ending at hour 1 and starting at
    // hour 1 make one stretch. The result is ordered by site name. A window whose end is at or
    // before now is dropped, so b.org's (-2, 0) goes along with the earlier ones.
    const std::vector<Case> cases = {
        {"a later request lengthens",
         {lock_of("a.com", -1, 1)},
         {lock_of("a.com", 0, 3)},
         {lock_of("a.com", -1, 3)}},
        {"a shorter one changes nothing",
         {lock_of("a.com", -1, 3)},
         {lock_of("a.com", 0, 1)},
         {lock_of("a.com", -1, 3)}},
        {"none at all changes nothing", {lock_of("a.com", -1, 3)}, {}, {lock_of("a.com", -1, 3)}},
        {"a stretch apart stays apart",
         {lock_of("a.com", 0, 1)},
         {lock_of("a.com", 2, 3)},
         {lock_of("a.com", 0, 1), lock_of("a.com", 2, 3)}},
        {"touching stretches are one",
         {lock_of("a.com", 0, 1)},
         {lock_of("a.com", 1, 2)},
         {lock_of("a.com", 0, 2)}},
        {"another site is added, by name",
         {lock_of("b.org", 0, 1)},
         {lock_of("a.com", 0, 1)},
         {lock_of("a.com", 0, 1), lock_of("b.org", 0, 1)}},
        {"ended stretches go",
         {lock_of("a.com", -3, -1), lock_of("b.org", -2, 0)},
         {lock_of("c.net", -5, -4)},
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(merge_lock_windows(c.kept, c.added, kRecordNow), c.merged) << c.name;
    }
}

TEST(HostsLockRecord, AWriteMayNotLeaveOutASiteLockedNow) {
    // At now, a.com and b.org are locked. c.net starts an hour later, so no write can be held for
    // leaving it out yet.
    const std::vector<HostsLockWindow> windows = {lock_of("a.com", -1, 1), lock_of("b.org", -1, 2),
                                                  lock_of("c.net", 1, 2)};
    struct Case {
        const char* name;
        std::optional<BlocklistEntries> entries;  // none: a removal
        std::optional<std::string> left_out;
    };
    const std::vector<Case> cases = {
        {"a removal", std::nullopt, "a.com"},
        {"a shorter list", BlocklistEntries{{"b.org"}, false}, "a.com"},
        {"the other one left out", BlocklistEntries{{"a.com"}, false}, "b.org"},
        {"an empty list", BlocklistEntries{{}, true}, "a.com"},
        {"both, in other forms", BlocklistEntries{{"www.a.com", "b.org"}, false}, std::nullopt},
        // c.net is locked only later: leaving it out now is no one's business.
        {"both and more", BlocklistEntries{{"b.org", "x.com", "a.com"}, false}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto held = lock_left_out(windows, c.entries ? &*c.entries : nullptr, kRecordNow);
        EXPECT_EQ(held ? std::optional<std::string>(held->site) : std::nullopt, c.left_out)
            << c.name;
    }
    EXPECT_EQ(locked_sites_at(windows, kRecordNow), (std::vector<std::string>{"a.com", "b.org"}));
    // The next change comes an hour on, when a.com's lock ends and c.net's begins. That is earlier
    // than b.org's end at two hours.
    EXPECT_EQ(next_lock_edge(windows, kRecordNow), kRecordNow + kRecordHour);
    // A window holds from its start, and no longer at its end.
    EXPECT_EQ(locked_sites_at({lock_of("a.com", 0, 1)}, kRecordNow),
              std::vector<std::string>{"a.com"});
    EXPECT_TRUE(locked_sites_at({lock_of("a.com", -1, 0)}, kRecordNow).empty());
}

TEST(HostsLockRecord, ARecordIsReadStrictlyAndWhatCanBeReadIsKept) {
    const std::vector<HostsLockWindow> kept = {lock_of("a.com", -1, 1), lock_of("b.org", 2, 3)};
    // The record has a header, then one "lock <start> <end> <site>" line per window in
    // milliseconds, then "end".
    const std::string whole = encode_lock_record(kept);
    EXPECT_EQ(whole, fmt::format("quorvel-locks 1\nlock {} {} a.com\nlock {} {} b.org\nend\n",
                                 kRecordNow - kRecordHour, kRecordNow + kRecordHour,
                                 kRecordNow + 2 * kRecordHour, kRecordNow + 3 * kRecordHour));
    auto read = decode_lock_record(whole, kRecordNow);
    EXPECT_EQ(read.windows, kept);
    EXPECT_EQ(read.problem, std::nullopt);

    // Windows that reach past this point are cut back to it on reading. The message for this case
    // names 31 days.
    const int64_t horizon = kRecordNow + kMaxLockHorizonMs;
    struct Case {
        const char* name;
        std::string text;
        std::vector<HostsLockWindow> windows;
        std::string problem;
    };
    // The header "quorvel-locks 1\n" is 16 characters, so the first "lock " sits at 16. Searching
    // from 20 finds the second one. The result keeps the header and a.com's line, but has no end
    // line.
    const std::string first = whole.substr(0, whole.find("lock ", 20));
    const std::vector<Case> cases = {
        {"empty", "", {}, "it is empty"},
        {"cut within a line", whole.substr(0, whole.size() - 12), {kept[0]}, "line 3 is cut short"},
        {"cut after a line", first, {kept[0]}, "it has no end line"},
        {"a garbled line among whole ones",
         fmt::format("quorvel-locks 1\nlock 1{} a.com\n{}", "x", whole.substr(16)), kept,
         "line 2 is not a lock"},
        {"no header", whole.substr(16), kept, "it does not begin as a record of locks"},
        {"lines after its end",
         whole + "lock 5 6 c.net\n",
         {kept[0], kept[1], {"c.net", 5, 6}},
         "line 5 follows its end"},
        // A garbled number (or a clock set far back) locks no site for good.
        {"past the horizon",
         fmt::format("quorvel-locks 1\nlock {} {} a.com\nend\n", kRecordNow, horizon + 5),
         {{"a.com", kRecordNow, horizon}},
         "line 2 locks past 31 days from now"},
        {"binary", std::string("\0\x01\x02", 3), {}, "line 1 is cut short"},
    };
    for (const auto& c : cases) {
        auto r = decode_lock_record(c.text, kRecordNow);
        EXPECT_EQ(r.windows, c.windows) << c.name;
        // A clean decode would compare as "(whole)". Every case here expects a named problem
        // instead.
        EXPECT_EQ(r.problem.value_or("(whole)"), c.problem) << c.name;
    }
}

TEST(HostsLockRecord, WhatTheProgramSendsStaysWithinTheHelpersBounds) {
    std::vector<HostsLockWindow> windows = {
        lock_of("b.org", 3, 4),
        lock_of("a.com", -2, -1),                                   // ended
        {"a.com", kRecordNow, kRecordNow + 40 * 24 * kRecordHour},  // past the horizon
        lock_of("www.c.net", 0, 1),                                 // not a bare name
        lock_of("localhost.localdomain", 0, 1),
    };
    EXPECT_EQ(lock_windows_to_send(windows, kRecordNow),
              (std::vector<HostsLockWindow>{{"a.com", kRecordNow, kRecordNow + kLockSendHorizonMs},
                                            lock_of("b.org", 3, 4)}));
    // A minute's focus each, the latest first.
    constexpr int64_t kMinute = 60'000;
    // minute(n) covers minutes 2n to 2n+1. A minute's gap separates each window from the next, so
    // none of them merge.
    const auto minute = [&](int64_t n) {
        return HostsLockWindow{"a.com", kRecordNow + 2 * n * kMinute,
                               kRecordNow + (2 * n + 1) * kMinute};
    };
    std::vector<HostsLockWindow> many;
    const auto count = static_cast<int64_t>(kMaxLockWindowsPerRequest) + 10;
    // Pushed latest first, so the order sent comes from the sender, not from the input.
    for (int64_t i = count; i > 0; --i) many.push_back(minute(i));
    auto sent = lock_windows_to_send(many, kRecordNow);
    // The earliest go; later ones go with a later write.
    ASSERT_EQ(sent.size(), kMaxLockWindowsPerRequest);
    // Of the limit plus ten windows, the earliest kMaxLockWindowsPerRequest are sent: minute(1)
    // through minute(limit). The ten latest wait for a later write.
    EXPECT_EQ(sent.front(), minute(1));
    EXPECT_EQ(sent.back(), minute(static_cast<int64_t>(kMaxLockWindowsPerRequest)));
}

}  // namespace
}  // namespace quorvel::platform
