/*
 * Checks read_strict_json, which turns text into a Json or into a refusal carrying a message and,
 * usually, a line and column. Values are compared through their compact dump_json form, and
 * refusals through their message, their position and the joined text(). Nesting is capped. An
 * optional JsonObserver passed as the second argument is called for the outermost value's keys,
 * members and elements in document order, then for the whole value; any hook can refuse, which
 * ends reading at that point.
 */
#include "common/strict_json.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Wraps inner in levels pairs of brackets, so nested(2, "1") gives "[[1]]" and the result is
// nested levels deep.
std::string nested(size_t levels, std::string_view inner = "") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(StrictJsonTest, ReadsValuesWithTheLastOfRepeatedKeys) {
    struct Case {
        std::string text;
        std::string compact;
    };
    // The repeated key "a" keeps its last value but its first place, ahead of "b". A surrogate
    // pair decodes to one code point and dumps as raw UTF-8, while the newline is escaped again.
    // 2^64-1 still reads as a number.
    const Case cases[] = {
        {" \t\r\n{\"a\" : [1, -2, 1.5, true, null]} \n", R"({"a":[1,-2,1.5,true,null]})"},
        {R"({"a":1,"b":2,"a":{"c":3}})", R"({"a":{"c":3},"b":2})"},
        {R"("\u00e9\ud83d\ude00\n")", "\"\u00e9\U0001F600\\n\""},
        {"18446744073709551615", "18446744073709551615"},
        {"[]", "[]"},
    };
    for (const auto& c : cases) {
        auto r = read_strict_json(c.text);
        ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().text();
        EXPECT_EQ(dump_json(*r), c.compact) << c.text;
    }
    // A minus sign makes an integer signed, a plain integer reads as unsigned, and a decimal point
    // keeps 1.0 a float.
    auto kinds = read_strict_json("[-1, 1, 1.0]");
    ASSERT_TRUE(kinds.has_value());
    EXPECT_TRUE((*kinds)[0].is_number_integer() && !(*kinds)[0].is_number_unsigned());
    EXPECT_TRUE((*kinds)[1].is_number_unsigned());
    EXPECT_TRUE((*kinds)[2].is_number_float());
}

TEST(StrictJsonTest, RefusalsCarryTheirTextAndPosition) {
    struct Case {
        std::string text;
        std::string message;  // empty: the library's own syntax text
        JsonPosition position;
    };
    // Positions are {line, column} with lines counted from 1. Trailing characters are placed at
    // the first non-blank one after the value: in {"a":1} x the x is column 9, and a comment
    // counts as trailing. The other cases take the library's own position, such as column 3 for
    // the cut-off tru and column 0 for empty text.
    const Case cases[] = {
        {R"({"a":1} x)", "trailing characters", {1, 9}},
        {"{\"a\":1}5", "trailing characters", {1, 8}},
        {"[1]\n\n  }", "trailing characters", {3, 3}},
        {"\"x\" \"y\"", "trailing characters", {1, 5}},
        {"tru", "", {1, 3}},
        {"", "", {1, 0}},
        {"[1,\n 2,]", "", {2, 4}},
        {"\"\xff\"", "", {1, 2}},
        {"\xEF\xBB\xBF{}", "", {1, 1}},
        {"{\"a\":1} // note", "trailing characters", {1, 9}},
    };
    for (const auto& c : cases) {
        auto r = read_strict_json(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message, c.message) << c.text;
        } else {
            EXPECT_FALSE(r.error().message.empty()) << c.text;
            // The library's text is passed on, but without its exception-type tag.
            EXPECT_EQ(r.error().message.find("json.exception"), std::string::npos);
        }
        ASSERT_TRUE(r.error().position.has_value()) << c.text;
        EXPECT_EQ(*r.error().position, c.position) << c.text << ": " << r.error().text();
    }
    auto trailing = read_strict_json("[1] x");
    ASSERT_FALSE(trailing.has_value());
    // text() joins the message and the position as "<message> at line L column C".
    EXPECT_EQ(trailing.error().text(), "trailing characters at line 1 column 5");
}

// 127 levels are read and 128 are refused at the bracket that opens the 128th. An object counts as
// a level, so {"a": plus 126 arrays is still 127.
TEST(StrictJsonTest, NestingStopsAtTheHundredAndTwentyEighthLevel) {
    EXPECT_TRUE(read_strict_json(nested(127)).has_value());
    EXPECT_TRUE(read_strict_json("{\"a\":" + nested(126) + "}").has_value());

    auto deep = read_strict_json(nested(128));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 128");

    auto in_object = read_strict_json("{\"a\":\n" + nested(127) + "}");
    ASSERT_FALSE(in_object.has_value());
    EXPECT_EQ(in_object.error().text(), "recursion limit exceeded at line 2 column 127");
}

// Writes down every hook call; refuses where told to.
class Recorder final : public JsonObserver {
  public:
    // One entry per hook call: the hook's name, then its arguments, with values as dump_json text.
    std::vector<std::string> calls;
    std::string refuse_at;
    bool refuse_with_position = true;

    Verdict top_key(std::string_view key) override { return note("key " + std::string(key)); }
    Verdict top_member_opens(std::string_view key, Json::value_t kind) override {
        return note("opens " + std::string(key) +
                    (kind == Json::value_t::array ? " array" : " object"));
    }
    Verdict top_member(std::string_view key, const Json& value) override {
        return note("member " + std::string(key) + "=" + dump_json(value));
    }
    Verdict top_element_opens(size_t index, Json::value_t /*kind*/) override {
        return note("element opens " + std::to_string(index));
    }
    Verdict top_element(size_t index, const Json& value) override {
        return note("element " + std::to_string(index) + "=" + dump_json(value));
    }
    Verdict top_value(const Json& value) override { return note("value " + dump_json(value)); }

  private:
    // Records the call before deciding, so a refused call is still listed; a nullopt verdict lets
    // reading go on.
    Verdict note(std::string call) {
        calls.push_back(call);
        if (call == refuse_at) return Refusal{"refused", refuse_with_position};
        return std::nullopt;
    }
};

// Members and elements are reported only at the outermost level, each after its value is complete.
// An opens hook comes first only when the value is an array or object. The repeated key a is
// reported twice although the result keeps one, and the whole value comes last. A scalar document
// gets only the value hook.
TEST(StrictJsonTest, ObserverSeesTheOutermostValueInDocumentOrder) {
    Recorder object;
    ASSERT_TRUE(read_strict_json(R"({"a":1,"b":[2,{"c":3}],"a":"x"})", &object).has_value());
    EXPECT_EQ(object.calls,
              (std::vector<std::string>{"key a", "member a=1", "key b", "opens b array",
                                        R"(member b=[2,{"c":3}])", "key a", R"(member a="x")",
                                        R"(value {"a":"x","b":[2,{"c":3}]})"}));

    Recorder array;
    ASSERT_TRUE(read_strict_json(R"(["t",{"k":[]},7])", &array).has_value());
    EXPECT_EQ(array.calls, (std::vector<std::string>{R"(element 0="t")", "element opens 1",
                                                     R"(element 1={"k":[]})", "element 2=7",
                                                     R"(value ["t",{"k":[]},7])"}));

    Recorder scalar;
    ASSERT_TRUE(read_strict_json(" 12 ", &scalar).has_value());
    EXPECT_EQ(scalar.calls, (std::vector<std::string>{"value 12"}));
}

TEST(StrictJsonTest, ObserverRefusalEndsReadingWhereTheReaderStands) {
    // Refused at the key: the broken rest of the document is never read.
    Recorder at_key;
    at_key.refuse_at = "key b";
    auto r = read_strict_json("{\"a\":1,\n  \"b\":tru", &at_key);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "refused at line 2 column 5");

    // A refusal of the whole value comes before the trailing characters.
    Recorder whole;
    whole.refuse_at = "value [1]";
    whole.refuse_with_position = false;
    r = read_strict_json("[1] x", &whole);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "refused");
    EXPECT_FALSE(r.error().position.has_value());

    // After a number the position is the number's end, not the character after it.
    Recorder number;
    number.refuse_at = "member n=25";
    r = read_strict_json(R"({"n":25})", &number);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "refused at line 1 column 7");
}

}  // namespace
}  // namespace quorvel
