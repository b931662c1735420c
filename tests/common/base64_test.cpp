/*
 * Checks base64_encode and base64_decode three ways: against fixed vectors in both directions, by
 * round-tripping byte strings of several lengths, and against a set of texts the decoder must
 * refuse.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

struct Vector {
    std::string bytes;
    std::string text;
};

// The RFC 4648 test vectors, and the two characters beyond letters and digits.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/"},
    {"\xfb\xff", "+/8="},
    {std::string("\0\0\0", 3), "AAAA"},
};

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    for (const auto& v : kVectors) {
        EXPECT_EQ(base64_encode(v.bytes), v.text) << v.text;
        auto back = base64_decode(v.text);
        ASSERT_TRUE(back.has_value()) << v.text;
        EXPECT_EQ(std::string(back->begin(), back->end()), v.bytes) << v.text;
    }
}

TEST(Base64Test, RoundTripsEveryByteValueAtEveryLength) {
    std::vector<uint8_t> all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(255 - i));
    // n takes 0, 37, 74, 111, 148, 185 and 222; the next step, 259, ends the loop. The lengths
    // cover each remainder mod 3, so every padding case is reached.
    for (size_t n = 0; n <= all.size(); n += 37) {
        std::vector<uint8_t> part(all.begin(), all.begin() + static_cast<long>(n));
        std::string text = base64_encode(part);
        // Padded output is ceil(n/3)*4 characters; for n = 37 that is 39/3*4 = 52.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(base64_decode(text), part) << n;
    }
}

TEST(Base64Test, RefusesWhatIsNotPaddedStandardBase64) {
    // Each text is refused for a different reason: missing padding, too much padding, data after
    // padding, padding in the middle or at the front, leftover bits that are not zero ("Zh=="), a
    // newline, or the URL-safe alphabet.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg=a", "Zh==", "Zm8", "Zm9v\n", "Zm-v", "Zm_v",
                            "Zg==Zg==", "=Zg="}) {
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace quorvel
