#include "common/json.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

// {"k0":0,"k1":1,...} with `keys` distinct keys.
std::string object_with_keys(size_t keys) {
    std::string text = "{";
    for (size_t i = 0; i < keys; ++i) {
        if (i > 0) text += ',';
        text += fmt::format("\"k{}\":{}", i, i);
    }
    return text + "}";
}

std::string nested_arrays(size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

TEST(BoundedJsonTest, AcceptedTextsReadExactlyAsTheLibraryReadsThem) {
    const std::string texts[] = {
        R"({"cmd":"insert_focus_session","args":{"startedAt":"2024-05-01T10:00:00Z","id":7}})",
        " \t\r\n{\"b\" : [1, -2, 1.5, true, null], \"a\": {}} \n",
        // A repeated key keeps its first place and takes the last value.
        R"({"a":1,"b":2,"a":{"c":3}})",
        R"("\u00e9\ud83d\ude00\n")",
        "18446744073709551615",
        "-9223372036854775808",
        "[-0, 0.0, 1e300, -1E-300]",
        "\xEF\xBB\xBF{\"bom\":true}",
        "[]",
        "null",
        object_with_keys(kMaxObjectKeys),
        // The library ends its input at a NUL byte and ignores what follows.
        std::string("{\"a\":1}\0{{", 10),
    };
    for (const auto& text : texts) {
        Json expected = Json::parse(text, nullptr, false);
        ASSERT_FALSE(expected.is_discarded()) << text;
        auto got = parse_json_bounded(text);
        ASSERT_TRUE(got.has_value()) << text;
        EXPECT_EQ(*got, expected) << text;
        // Same order of keys, same number kinds.
        EXPECT_EQ(dump_json(*got), dump_json(expected)) << text;
        EXPECT_EQ(got->type(), expected.type()) << text;
    }
}

TEST(BoundedJsonTest, InvalidTextsAreRefusedLikeTheLibraryRefusesThem) {
    const std::string texts[] = {
        "",
        "   ",
        "tru",
        "{\"a\":1} x",
        "{\"a\":1}{}",
        "[1,2,]",
        "{\"a\" 1}",
        "\"\xff\"",
        "1e400",
        "{\"a\":1} // note",
        "[" + object_with_keys(3),
    };
    for (const auto& text : texts) {
        EXPECT_TRUE(Json::parse(text, nullptr, false).is_discarded()) << text;
        EXPECT_EQ(parse_json_bounded(text), std::nullopt) << text;
    }
}

TEST(BoundedJsonTest, EachObjectIsHeldToTheKeyCapOnItsOwn) {
    struct Case {
        std::string text;
        bool accepted;  // with a cap of 3 keys
    };
    const Case cases[] = {
        {R"({"a":1,"b":2,"c":3})", true},
        {R"({"a":1,"b":2,"c":3,"d":4})", false},
        // A repeated key counts each time it is read.
        {R"({"a":1,"a":2,"a":3,"a":4})", false},
        // Nested objects, and objects side by side, are counted separately.
        {R"({"a":{"x":1,"y":2,"z":3},"b":{"x":1,"y":2,"z":3},"c":[{"x":1,"y":2,"z":3}]})", true},
        {R"([{"a":1,"b":2,"c":3},{"a":1,"b":2,"c":3},{"a":1,"b":2,"c":3}])", true},
        {R"({"a":{"x":1,"y":2,"z":3,"w":4}})", false},
        {R"([[{"a":1,"b":2,"c":3,"d":4}]])", false},
        // The outer object's count goes on after an inner one closes.
        {R"({"a":{"x":1,"y":2,"z":3},"b":1,"c":2,"d":3})", false},
        // Arrays have no cap.
        {"[1,2,3,4,5,6,7,8,9]", true},
    };
    for (const auto& c : cases) {
        auto got = parse_json_bounded(c.text, 3);
        EXPECT_EQ(got.has_value(), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(*got, Json::parse(c.text)) << c.text;
        }
    }

    EXPECT_TRUE(parse_json_bounded(object_with_keys(kMaxObjectKeys)).has_value());
    EXPECT_FALSE(parse_json_bounded(object_with_keys(kMaxObjectKeys + 1)).has_value());
    EXPECT_FALSE(parse_json_bounded(fmt::format(R"({{"cmd":"x","args":{}}})",
                                                object_with_keys(kMaxObjectKeys + 1)))
                     .has_value());
}

TEST(BoundedJsonTest, NestingIsCapped) {
    EXPECT_TRUE(parse_json_bounded(nested_arrays(kMaxJsonNesting)).has_value());
    EXPECT_FALSE(parse_json_bounded(nested_arrays(kMaxJsonNesting + 1)).has_value());
    EXPECT_TRUE(parse_json_bounded(R"({"a":[{"b":[]}]})", kMaxObjectKeys, 4).has_value());
    EXPECT_FALSE(parse_json_bounded(R"({"a":[{"b":[[]]}]})", kMaxObjectKeys, 4).has_value());
    // Closed levels free their place.
    EXPECT_TRUE(parse_json_bounded("[[[1]],[[2]],[[[]]]]", kMaxObjectKeys, 4).has_value());
    // Far past the cap, as a hostile body would be.
    EXPECT_FALSE(parse_json_bounded(std::string(1000000, '[')).has_value());
}

// A body of a megabyte with 110,000 distinct keys is refused at the key over the cap;
// read whole it would take seconds. A long array is no such cost and is read.
TEST(BoundedJsonTest, HugeObjectsAreRefusedAndLongArraysRead) {
    std::string huge = object_with_keys(110000);
    ASSERT_GT(huge.size(), 1000000u);
    EXPECT_FALSE(parse_json_bounded(huge).has_value());

    std::string long_array = "[0";
    for (int i = 1; i < 110000; ++i) long_array += fmt::format(",{}", i);
    long_array += "]";
    auto read = parse_json_bounded(long_array);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 110000u);
    EXPECT_EQ(read->back(), 109999);
}

}  // namespace
}  // namespace quorvel
