// The link's key and what the block-page server notes of the extension.
#include "domain/browser_extension/link.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel::domain {
namespace {

TEST(ExtensionLink, EachStartMakesAFreshKeyOf64SmallHexDigits) {
    std::set<std::string> keys;
    for (int i = 0; i < 4; ++i) {
        ExtensionLink link;
        const std::string& key = link.key();
        ASSERT_EQ(key.size(), 64u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 4u);
}

TEST(ExtensionLink, OnlyTheWholeKeyIsTheKey) {
    const std::string key(64, 'a');
    ExtensionLink link(key);
    EXPECT_TRUE(link.is_key(key));
    for (const std::string& other : {std::string(), key.substr(1), key + "a", std::string(64, 'A'),
                                     std::string(63, 'a') + "b"}) {
        EXPECT_FALSE(link.is_key(other)) << other;
    }
    // A link without a key (a set-up fault) takes nothing, not even nothing.
    EXPECT_FALSE(ExtensionLink("").is_key(""));
}

}  // namespace
}  // namespace quorvel::domain
