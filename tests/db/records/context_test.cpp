/*
 * Tests the two readers of ContextCondition and ContextAction: deserialize, which reads stored
 * JSON text, and from_command_arg, which takes an already parsed Json value; it also tests
 * serialize. check_both_readers passes each case's text to deserialize and compares the written
 * outcome. When the text is one JSON value, it also parses the text and hands it to
 * from_command_arg, expecting the same outcome without the trailing position, or the case's own
 * answer where the two paths differ. The last test writes each variant, reads it back on both
 * paths and pins down the compact written form.
 */
#include "db/records/context.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::db {
namespace {

using Cond = ContextCondition;
using Act = ContextAction;

// One input read by both readers. An outcome is the written form of the value
// read, or "error: " and the text. `arg` empty: the stored outcome without its
// position; "-": not one JSON value, so no command argument.
struct Case {
    std::string text;
    std::string stored;
    std::string arg;
};

template <typename T>
std::string outcome(const Result<T>& r) {
    // A success is compared through serialize, so accepted inputs meet in their canonical form,
    // for example with extra keys dropped.
    return r ? r->serialize() : "error: " + r.error().message();
}

std::string without_position(const std::string& text) {
    // Removes only a position at the very end of the text; the argument path's messages are
    // expected without one.
    static const std::regex position(" at line \\d+ column \\d+$");
    return std::regex_replace(text, position, "");
}

template <typename T>
void check_both_readers(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(T::deserialize(c.text)), c.stored) << "stored: " << c.text;
        // "-" marks text that cannot be parsed as one JSON value, so only the stored reader is
        // tried.
        if (c.arg == "-") continue;
        Json parsed = Json::parse(c.text);
        std::string want = c.arg.empty() ? without_position(c.stored) : c.arg;
        EXPECT_EQ(outcome(T::from_command_arg(parsed)), want) << "argument: " << c.text;
    }
}

// Puts `arrays` nested empty arrays in an ignored key: deep(2) gives
// {"type":"focus_mode_active","x":[[]]}. With 127 levels, the error column is 32 prefix characters
// plus 127 brackets, which is 159.
std::string deep(size_t arrays) {
    return R"({"type":"focus_mode_active","x":)" + std::string(arrays, '[') +
           std::string(arrays, ']') + "}";
}

TEST(ContextFormsTest, ConditionInputsAcceptedAndRefused) {
    const std::string focus = R"({"type":"focus_mode_active"})";
    const std::string unknown_tail =
        "expected one of `app_in_focus`, `schedule_active`, `focus_mode_active`";
    // Objects tagged by `type` and arrays holding the tag and then the fields in order are both
    // accepted; for example, ["focus_mode_active"] reads the same as its object. Field type errors
    // carry no position, while tag and structure errors do.
    check_both_readers<Cond>({
        // Extra keys of any kind, and keys in any order.
        {R"({"type":"focus_mode_active","bundle_id":5,"x":[1,{"y":null}]})", focus, ""},
        {R"({"extra":[1,2],"bundle_id":"Code.exe","type":"app_in_focus"})",
         R"({"type":"app_in_focus","bundle_id":"Code.exe"})", ""},
        {R"({"\u0074ype":"app_in_focus","bundle_id":""})",
         R"({"type":"app_in_focus","bundle_id":""})", ""},
        {R"(["app_in_focus","code.exe"])", R"({"type":"app_in_focus","bundle_id":"code.exe"})", ""},
        {R"(["focus_mode_active"])", focus, ""},
        // The integer range, its ends and one past them.
        {R"({"type":"schedule_active","schedule_id":9223372036854775807})",
         R"({"type":"schedule_active","schedule_id":9223372036854775807})", ""},
        {R"({"type":"schedule_active","schedule_id":-9223372036854775808})",
         R"({"type":"schedule_active","schedule_id":-9223372036854775808})", ""},
        {R"({"type":"schedule_active","schedule_id":9223372036854775808})",
         "error: invalid value: integer `9223372036854775808`, expected i64", ""},
        {R"({"type":"schedule_active","schedule_id":"7"})",
         "error: invalid type: string \"7\", expected i64", ""},
        {R"({"type":"schedule_active","schedule_id":null})",
         "error: invalid type: null, expected i64", ""},
        // Tags compare byte for byte.
        {R"({"type":"App_In_Focus","bundle_id":"x"})",
         "error: unknown variant `App_In_Focus`, " + unknown_tail + " at line 1 column 22", ""},
        {R"({"type":" app_in_focus","bundle_id":"x"})",
         "error: unknown variant ` app_in_focus`, " + unknown_tail + " at line 1 column 23", ""},
        {R"({"type":5})",
         "error: invalid type: integer `5`, expected variant identifier at line 1 column 9", ""},
        {R"({"type":{"a":1}})",
         "error: invalid type: map, expected variant identifier at line 1 column 9", ""},
        // Missing pieces.
        {R"({"type":"app_in_focus"})", "error: missing field `bundle_id`", ""},
        {R"({"type":"app_in_focus","bundle_id":["x"]})",
         "error: invalid type: sequence, expected a string", ""},
        {R"(["app_in_focus"])",
         "error: invalid length 0, expected struct variant ContextCondition::AppInFocus with 1 "
         "element",
         ""},
        {"[]", "error: missing field `type` at line 1 column 2", ""},
        {R"({"bundle_id":"x"})", "error: missing field `type` at line 1 column 17", ""},
        {R"("focus_mode_active")",
         "error: invalid type: string \"focus_mode_active\", expected internally tagged enum "
         "ContextCondition at line 1 column 19",
         ""},
        // Repeated keys: refused in stored text; a parsed argument keeps the last.
        {R"({"type":"focus_mode_active","type":"focus_mode_active"})",
         "error: duplicate field `type` at line 1 column 34", focus},
        {R"({"type":"app_in_focus","bundle_id":"a","bundle_id":"b"})",
         "error: duplicate field `bundle_id`", R"({"type":"app_in_focus","bundle_id":"b"})"},
        // What follows the value, stored text only.
        {focus + " \t\r\n", focus, ""},
        {focus + " x", "error: trailing characters at line 1 column 30", "-"},
        {R"({"type":"app_in_focus","bundle_id":5} x)",
         "error: invalid type: integer `5`, expected a string", "-"},
        {R"({"type":"nope","x":tru})",
         "error: unknown variant `nope`, " + unknown_tail + " at line 1 column 14", "-"},
        {deep(126), focus, ""},
        {deep(127), "error: recursion limit exceeded at line 1 column 159", "-"},
    });
}

TEST(ContextFormsTest, ActionInputsAcceptedAndRefused) {
    const std::string pause15 = R"({"type":"pause_all_blocks","pause_duration_minutes":15})";
    const std::string resume = R"({"type":"resume_all_blocks"})";
    // pause_duration_minutes takes only integers: 15.0 and 1e3 are refused even though they are
    // whole numbers, while 0 and negatives pass. In the last case the stored reader refuses the
    // repeated key, and the argument keeps the last value, 1.5, which is then refused as a float.
    check_both_readers<Act>({
        {pause15, pause15, ""},
        {R"({"type":"pause_all_blocks","pause_duration_minutes":15.0})",
         "error: invalid type: floating point `15.0`, expected i64", ""},
        {R"({"type":"pause_all_blocks","pause_duration_minutes":1e3})",
         "error: invalid type: floating point `1000.0`, expected i64", ""},
        {R"({"type":"pause_all_blocks","pause_duration_minutes":0})",
         R"({"type":"pause_all_blocks","pause_duration_minutes":0})", ""},
        {R"({"type":"pause_all_blocks","pause_duration_minutes":-30})",
         R"({"type":"pause_all_blocks","pause_duration_minutes":-30})", ""},
        {R"(["pause_all_blocks",15])", pause15, ""},
        {R"(["pause_all_blocks",15,16])", "error: invalid length 2, expected 1 element in sequence",
         ""},
        {R"(["pause_all_blocks","15"])", "error: invalid type: string \"15\", expected i64", ""},
        {R"(["resume_all_blocks"])", resume, ""},
        {R"(["resume_all_blocks",null])",
         "error: invalid length 1, expected 0 elements in sequence", ""},
        {R"({"type":"resume_all_blocks","pause_duration_minutes":"x","domain":[]})", resume, ""},
        {R"({"type":"add_site_block","domain":""})", R"({"type":"add_site_block","domain":""})",
         ""},
        {R"({"domain":"Ex.com","type":"remove_site_block","k":[1]})",
         R"({"type":"remove_site_block","domain":"Ex.com"})", ""},
        {R"({"type":"add_app_block","app_id":true})",
         "error: invalid type: boolean `true`, expected i64", ""},
        {R"({"type":"remove_app_block","app_id":-1})", R"({"type":"remove_app_block","app_id":-1})",
         ""},
        {R"({"type":"block_everything"})",
         "error: unknown variant `block_everything`, expected one of `add_app_block`, "
         "`remove_app_block`, `add_site_block`, `remove_site_block`, `pause_all_blocks`, "
         "`resume_all_blocks` at line 1 column 26",
         ""},
        {"{}", "error: missing field `type` at line 1 column 2", ""},
        {"17",
         "error: invalid type: integer `17`, expected internally tagged enum ContextAction at "
         "line 1 column 2",
         ""},
        {R"({"type":"pause_all_blocks","pause_duration_minutes":15,"pause_duration_minutes":1.5})",
         "error: duplicate field `pause_duration_minutes`",
         "error: invalid type: floating point `1.5`, expected i64"},
    });
}

TEST(ContextFormsTest, EveryVariantRoundTripsOnBothPaths) {
    const std::string odd = "a\"b\\c\n\x01\xC3\xA9";  // quote, backslash, controls, é
    const std::vector<Cond> conditions = {
        {Cond::AppInFocus{"code.exe"}},    {Cond::AppInFocus{""}},
        {Cond::AppInFocus{odd}},           {Cond::ScheduleActive{INT64_MIN}},
        {Cond::ScheduleActive{INT64_MAX}}, {Cond::FocusModeActive{}},
    };
    const std::vector<Act> actions = {
        {Act::AddAppBlock{3}},
        {Act::RemoveAppBlock{-4}},
        {Act::AddSiteBlock{odd}},
        {Act::RemoveSiteBlock{"Example.COM"}},
        {Act::PauseAllBlocks{INT64_MIN}},
        {Act::PauseAllBlocks{0}},
        {Act::ResumeAllBlocks{}},
    };
    // Runs each value through serialize and compares the result with to_json. It requires `type`
    // to be the first key the parsed Json yields and to match type_tag, and then reads the value
    // back on both paths.
    auto check = [](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        std::string text = value.serialize();
        EXPECT_EQ(Json::parse(text), to_json(value)) << text;
        EXPECT_EQ(Json::parse(text).begin().key(), "type") << text;
        EXPECT_EQ(Json::parse(text)["type"], value.type_tag()) << text;
        auto stored = T::deserialize(text);
        ASSERT_TRUE(stored.has_value()) << text << ": " << stored.error().message();
        EXPECT_EQ(*stored, value) << text;
        // from_command_arg is given to_json's value directly, not the parsed text, so both ways of
        // building the Json are covered.
        auto arg = T::from_command_arg(to_json(value));
        ASSERT_TRUE(arg.has_value()) << text << ": " << arg.error().message();
        EXPECT_EQ(*arg, value) << text;
    };
    for (const auto& c : conditions) check(c);
    for (const auto& a : actions) check(a);

    // The written form is compact, with the standard escapes and UTF-8 as is.
    EXPECT_EQ(Cond{Cond::AppInFocus{odd}}.serialize(),
              "{\"type\":\"app_in_focus\",\"bundle_id\":\"a\\\"b\\\\c\\n\\u0001\xC3\xA9\"}");
    // Negative integers are written plainly, with no spaces around separators.
    EXPECT_EQ(Act{Act::PauseAllBlocks{-5}}.serialize(),
              R"({"type":"pause_all_blocks","pause_duration_minutes":-5})");
    // A variant without fields is written as its tag alone.
    EXPECT_EQ(Cond{Cond::FocusModeActive{}}.serialize(), R"({"type":"focus_mode_active"})");
}

}  // namespace
}  // namespace quorvel::db
