#include "common/text.h"

#include <gtest/gtest.h>

#include "common/json.h"

namespace quorvel {
namespace {

TEST(TextTest, LowerCasingUsesTheFullUnicodeMapping) {
    EXPECT_EQ(to_lower_unicode("C:\\Program Files\\App.EXE"), "c:\\program files\\app.exe");
    EXPECT_EQ(to_lower_unicode("ÄÖÜ ΣΑΣ"), "äöü σας");  // final sigma
    EXPECT_EQ(to_lower_unicode("İ"), "i\xCC\x87");      // grows: i + combining dot above
    EXPECT_EQ(to_lower_unicode(""), "");
    // ASCII-only folding leaves other letters alone.
    EXPECT_EQ(to_lower_ascii("ÄB"), "Äb");
    EXPECT_TRUE(equals_ignore_ascii_case("Block_Mode", "block_mode"));
    EXPECT_FALSE(equals_ignore_ascii_case("Ä", "ä"));
}

TEST(TextTest, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_unicode("  a b \t\n"), "a b");
    EXPECT_EQ(trim_unicode("\xE2\x80\x83x\xC2\xA0"), "x");  // em space, no-break space
    EXPECT_EQ(trim_unicode(" \u3000 "), "");
    EXPECT_EQ(trim_unicode("\xE2\x80\x8Bx"),
              "\xE2\x80\x8Bx");  // zero-width space is not White_Space
}

TEST(JsonTest, KeepsKeyOrderAndReplacesInvalidUtf8) {
    Json j;
    j["zeta"] = 1;
    j["alpha"] = nullptr;
    j["mid"] = std::string(
        "a\xFF"
        "b");
    EXPECT_EQ(dump_json(j),
              "{\"zeta\":1,\"alpha\":null,\"mid\":\"a\xEF\xBF\xBD"
              "b\"}");
}

}  // namespace
}  // namespace quorvel
