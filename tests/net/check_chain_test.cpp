/*
 * Runs first_refusal over a chain of three checks, a, b and c. Each check appends its letter to
 * the request's ran string and refuses when that letter is in refused_by. The cases show that the
 * checks run in chain order, that the first refusal is the one returned, and that no check after
 * it runs.
 */
#include "net/check_chain.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace quorvel::net {
namespace {

// The request names the checks that refuse it; each check notes that it ran.
struct Request {
    std::string refused_by;
    // Mutable so that checks taking the request as const can still record that they ran.
    mutable std::string ran;
};

template <char Name>
std::optional<std::string> check(const Request& r) {
    r.ran += Name;
    if (r.refused_by.find(Name) == std::string::npos) return std::nullopt;
    return std::string("refused by ") + Name;
}

constexpr std::array<RequestCheck<Request, std::string>, 3> kChain = {{
    {"a", check<'a'>},
    {"b", check<'b'>},
    {"c", check<'c'>},
}};

TEST(LoopbackApiCheckChain, RunsInOrderAndStopsAtTheFirstRefusal) {
    struct Case {
        std::string refused_by;
        std::optional<std::string> refusal;
        std::string ran;
    };
    // In "cb", c would refuse as well, but b comes first in the chain, so b's refusal is returned
    // and ran stops at "ab".
    const Case cases[] = {
        {"", std::nullopt, "abc"},    {"c", "refused by c", "abc"}, {"b", "refused by b", "ab"},
        {"cb", "refused by b", "ab"}, {"abc", "refused by a", "a"},
    };
    for (const Case& c : cases) {
        Request request{c.refused_by, ""};
        EXPECT_EQ(first_refusal(kChain, request), c.refusal) << c.refused_by;
        EXPECT_EQ(request.ran, c.ran) << c.refused_by;
    }
}

}  // namespace
}  // namespace quorvel::net
