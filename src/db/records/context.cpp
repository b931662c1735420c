/*
 * Converts context rule conditions and actions between typed variants and JSON. A value is read in
 * one of two tagged forms: an object whose "type" member names the variant beside one named
 * payload member, or an array holding the tag and then the payload. It is always written in the
 * object form. Shape tables, kept in the order of the variant alternatives, drive reading, writing
 * and error wording. Stored texts are followed by an observer while they are parsed strictly,
 * command arguments arrive already parsed, and both yield a Decoded that make_condition or
 * make_action turns into the typed value.
 */
#include "db/records/context.h"

#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/strict_json.h"

namespace quorvel::db {

namespace {

// ---- The tagged form, shared by conditions and actions ----

enum class Payload { None, Text, Integer };

// One variant's JSON face: its tag, the name used in length errors, its payload member (empty when
// it has none) and the payload's kind.
struct VariantShape {
    std::string_view tag;
    std::string_view name;
    std::string_view field;
    Payload payload;
};

struct TypeShape {
    std::string_view name;
    std::span<const VariantShape> variants;
};

constexpr std::string_view kTagKey = "type";

// Positions must match the alternatives of ContextCondition::value: type_tag and to_json index
// this table by value.index(), and make_condition maps a position back by case number. The tags
// also match the condition_type CHECK list of context_rules.
constexpr VariantShape kConditionVariants[] = {
    {"app_in_focus", "AppInFocus", "bundle_id", Payload::Text},
    {"schedule_active", "ScheduleActive", "schedule_id", Payload::Integer},
    {"focus_mode_active", "FocusModeActive", "", Payload::None},
};
// Same rule as the condition table: position i is alternative i of ContextAction::value and case i
// of make_action.
constexpr VariantShape kActionVariants[] = {
    {"add_app_block", "AddAppBlock", "app_id", Payload::Integer},
    {"remove_app_block", "RemoveAppBlock", "app_id", Payload::Integer},
    {"add_site_block", "AddSiteBlock", "domain", Payload::Text},
    {"remove_site_block", "RemoveSiteBlock", "domain", Payload::Text},
    {"pause_all_blocks", "PauseAllBlocks", "pause_duration_minutes", Payload::Integer},
    {"resume_all_blocks", "ResumeAllBlocks", "", Payload::None},
};
constexpr TypeShape kConditionShape{"ContextCondition", kConditionVariants};
constexpr TypeShape kActionShape{"ContextAction", kActionVariants};

// A variant and its payload as read, before it becomes a typed value.
struct Decoded {
    // Position in the shape's variant table; of text and integer, only the one the payload kind
    // names is set.
    size_t variant = 0;
    std::string text;
    int64_t integer = 0;
};

using Read = Result<Decoded, std::string>;

// fmt prints a whole double without a point, so 3.0 would read as "3" and gets ".0" added;
// "1e+20", "nan" and "inf" already hold one of the searched letters and are left as they are.
std::string float_text(double value) {
    std::string out = fmt::format("{}", value);
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

// How a refusal names the value it found.
std::string found(const Json& value) {
    // Names a value by its JSON kind, with the value itself for scalars; it is the "found" half of
    // every type error.
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Json::value_t::string:
            return fmt::format("string \"{}\"", escape_debug(value.get_ref<const std::string&>()));
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "unexpected value";
    }
}

// Called only when a container opens, so any kind but an array is an object.
std::string found_container(Json::value_t kind) {
    return kind == Json::value_t::array ? "sequence" : "map";
}

std::string invalid_type(std::string_view what, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", what, expected);
}

std::string missing_field(std::string_view field) {
    return fmt::format("missing field `{}`", field);
}

std::string duplicate_field(std::string_view field) {
    return fmt::format("duplicate field `{}`", field);
}

std::string not_a_tagged_value(const TypeShape& type, std::string_view what) {
    return invalid_type(what, fmt::format("internally tagged enum {}", type.name));
}

std::string not_a_tag(std::string_view what) {
    return invalid_type(what, "variant identifier");
}

// The tag must be a string equal, byte for byte, to one listed tag. The expected list grows as the
// search goes, so a miss names every tag, e.g. `app_in_focus`, `schedule_active`,
// `focus_mode_active` for conditions.
Result<size_t, std::string> read_tag(const TypeShape& type, const Json& tag) {
    if (!tag.is_string()) return not_a_tag(found(tag));
    const std::string& text = tag.get_ref<const std::string&>();
    std::string expected;
    for (size_t i = 0; i < type.variants.size(); ++i) {
        if (text == type.variants[i].tag) return i;
        expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", type.variants[i].tag);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", text, expected);
}

Result<void, std::string> read_payload_value(const VariantShape& variant, const Json& value,
                                             Decoded& out) {
    // Text payloads take a JSON string only; numbers are not turned into text.
    if (variant.payload == Payload::Text) {
        if (!value.is_string()) return invalid_type(found(value), "a string");
        out.text = value.get<std::string>();
        return {};
    }
    // Unsigned is tested first because an unsigned number also passes is_number_integer, and
    // reading one above the int64 range as int64 would wrap; 9223372036854775808 is refused here,
    // 9223372036854775807 passes.
    if (value.is_number_unsigned()) {
        uint64_t n = value.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return fmt::format("invalid value: integer `{}`, expected i64", n);
        }
        out.integer = static_cast<int64_t>(n);
        return {};
    }
    if (value.is_number_integer()) {
        out.integer = value.get<int64_t>();
        return {};
    }
    // A float such as 5.0 lands here and is refused, never truncated.
    return invalid_type(found(value), "i64");
}

// The object form's members other than "type", in document order; the stored
// path keeps repeated keys so that a repeated payload field can be refused.
using Members = std::vector<std::pair<std::string_view, const Json*>>;

Read read_members(const TypeShape& type, size_t index, const Members& members) {
    const VariantShape& variant = type.variants[index];
    Decoded out;
    out.variant = index;
    if (variant.payload == Payload::None) return out;
    bool seen = false;
    // Members other than the payload field are ignored. The first occurrence is read before any
    // repeat is met, so a bad first value reports its own error rather than the duplicate.
    for (const auto& [key, value] : members) {
        if (key != variant.field) continue;
        if (seen) return duplicate_field(variant.field);
        auto ok = read_payload_value(variant, *value, out);
        if (!ok) return std::move(ok).error();
        seen = true;
    }
    if (!seen) return missing_field(variant.field);
    return out;
}

// The array form's elements after the tag.
Read read_elements(const TypeShape& type, size_t index, std::span<const Json* const> elements) {
    const VariantShape& variant = type.variants[index];
    Decoded out;
    out.variant = index;
    // A payload-less variant in array form must be the tag alone: ["resume_all_blocks", 1] gives
    // "invalid length 1, expected 0 elements in sequence".
    if (variant.payload == Payload::None) {
        if (!elements.empty()) {
            return fmt::format("invalid length {}, expected 0 elements in sequence",
                               elements.size());
        }
        return out;
    }
    if (elements.empty()) {
        return fmt::format("invalid length 0, expected struct variant {}::{} with 1 element",
                           type.name, variant.name);
    }
    // The payload is judged before the length, so ["add_app_block", "x", 2] reports the string as
    // a wrong type, while ["add_app_block", 1, 2] reports invalid length 2.
    auto ok = read_payload_value(variant, *elements.front(), out);
    if (!ok) return std::move(ok).error();
    if (elements.size() > 1) {
        return fmt::format("invalid length {}, expected 1 element in sequence", elements.size());
    }
    return out;
}

Read read_command_arg(const TypeShape& type, const Json& arg) {
    if (arg.is_object()) {
        // An object from a parsed argument cannot hold a key twice, so the duplicate check in
        // read_members never fires on this path.
        auto tag = arg.find(kTagKey);
        if (tag == arg.end()) return missing_field(kTagKey);
        auto index = read_tag(type, *tag);
        if (!index) return std::move(index).error();
        Members members;
        for (auto it = arg.begin(); it != arg.end(); ++it) {
            if (it.key() != kTagKey) members.emplace_back(it.key(), &it.value());
        }
        return read_members(type, *index, members);
    }
    if (arg.is_array()) {
        // An empty array has no tag, reported as the missing "type" field.
        if (arg.empty()) return missing_field(kTagKey);
        auto index = read_tag(type, arg.front());
        if (!index) return std::move(index).error();
        std::vector<const Json*> rest;
        for (size_t i = 1; i < arg.size(); ++i) rest.push_back(&arg[i]);
        return read_elements(type, *index, rest);
    }
    return not_a_tagged_value(type, found(arg));
}

// Follows a stored text as it is read: the outer shape and the tag are judged as
// soon as they are met (with the reader's position), the payload once the whole
// value is in (without one).
class StoredReader final : public JsonObserver {
  public:
    explicit StoredReader(const TypeShape& type) : type_(type) {}

    // Sees each top-level key as it is met, so a second "type" key is refused at once, with its
    // position, before its value is parsed.
    Verdict top_key(std::string_view key) override {
        if (key != kTagKey) return std::nullopt;
        if (tag_key_seen_) return Refusal{duplicate_field(kTagKey)};
        tag_key_seen_ = true;
        return std::nullopt;
    }

    // A "type" member that opens an array or object is refused as soon as it opens, not after its
    // contents are read.
    Verdict top_member_opens(std::string_view key, Json::value_t kind) override {
        if (key != kTagKey) return std::nullopt;
        return Refusal{not_a_tag(found_container(kind))};
    }

    // Other members are kept, repeats included, for read_members to judge once the whole value is
    // in.
    Verdict top_member(std::string_view key, const Json& value) override {
        if (key == kTagKey) return take_tag(value);
        members_.emplace_back(std::string(key), value);
        return std::nullopt;
    }

    Verdict top_element_opens(size_t index, Json::value_t kind) override {
        if (index != 0) return std::nullopt;
        return Refusal{not_a_tag(found_container(kind))};
    }

    Verdict top_element(size_t index, const Json& value) override {
        if (index == 0) return take_tag(value);
        elements_.push_back(value);
        return std::nullopt;
    }

    // A scalar at the top cannot be tagged: 5 gives "invalid type: integer `5`, expected
    // internally tagged enum ContextCondition".
    Verdict top_value(const Json& value) override {
        if (!value.is_object() && !value.is_array()) {
            return Refusal{not_a_tagged_value(type_, found(value))};
        }
        // An object without "type", or an empty array, arrives here with no tag.
        if (!tag_) return Refusal{missing_field(kTagKey)};
        Read read;
        if (value.is_object()) {
            Members members;
            // Pointers into members_ are taken only once it is complete, so no later push can move
            // the values they point to.
            for (const auto& [key, member] : members_) members.emplace_back(key, &member);
            read = read_members(type_, *tag_, members);
        } else {
            std::vector<const Json*> rest;
            for (const Json& element : elements_) rest.push_back(&element);
            read = read_elements(type_, *tag_, rest);
        }
        if (!read) return Refusal{std::move(read).error(), /*with_position=*/false};
        decoded_ = std::move(*read);
        return std::nullopt;
    }

    Decoded& decoded() { return decoded_; }

  private:
    // Records the tag's position in the variant table; a bad tag is refused with the parser's
    // position.
    Verdict take_tag(const Json& value) {
        auto index = read_tag(type_, value);
        if (!index) return Refusal{std::move(index).error()};
        tag_ = *index;
        return std::nullopt;
    }

    const TypeShape& type_;
    bool tag_key_seen_ = false;
    std::optional<size_t> tag_;
    // The reader's own copies of the top-level values: members keep their key text and repeats,
    // elements keep their order after the tag.
    std::vector<std::pair<std::string, Json>> members_;
    std::vector<Json> elements_;
    Decoded decoded_;
};

// On failure the parser's error text is the reason; on success the reader's Decoded is moved out.
Read read_stored(const TypeShape& type, std::string_view text) {
    StoredReader reader(type);
    auto parsed = read_strict_json(text, &reader);
    if (!parsed) return parsed.error().text();
    return std::move(reader.decoded());
}

// Starts the object form with the tag alone; to_json adds the payload member, if there is one.
Json written_form(const VariantShape& variant) {
    Json out = Json::object();
    out[kTagKey] = variant.tag;
    return out;
}

// Case numbers are positions in kConditionVariants; the last one falls under default.
ContextCondition make_condition(Decoded d) {
    switch (d.variant) {
        case 0:
            return {ContextCondition::AppInFocus{std::move(d.text)}};
        case 1:
            return {ContextCondition::ScheduleActive{d.integer}};
        default:
            return {ContextCondition::FocusModeActive{}};
    }
}

// Case numbers are positions in kActionVariants; ResumeAllBlocks, at 5, falls under default.
ContextAction make_action(Decoded d) {
    switch (d.variant) {
        case 0:
            return {ContextAction::AddAppBlock{d.integer}};
        case 1:
            return {ContextAction::RemoveAppBlock{d.integer}};
        case 2:
            return {ContextAction::AddSiteBlock{std::move(d.text)}};
        case 3:
            return {ContextAction::RemoveSiteBlock{std::move(d.text)}};
        case 4:
            return {ContextAction::PauseAllBlocks{d.integer}};
        default:
            return {ContextAction::ResumeAllBlocks{}};
    }
}

}  // namespace

// ---- ContextCondition ----

std::string_view ContextCondition::type_tag() const {
    // Indexing by value.index() relies on the table order matching the alternatives.
    return kConditionVariants[value.index()].tag;
}

// Always the object form, e.g. ScheduleActive{4} as {"type":"schedule_active","schedule_id":4}.
std::string ContextCondition::serialize() const {
    return dump_json(to_json(*this));
}

// Refusals, from the parser or from the shape checks, become a JSON app error carrying the reason
// text.
Result<ContextCondition> ContextCondition::deserialize(std::string_view text) {
    auto read = read_stored(kConditionShape, text);
    if (!read) return AppError::json(std::move(read).error());
    return make_condition(std::move(*read));
}

Result<ContextCondition> ContextCondition::from_command_arg(const Json& arg) {
    auto read = read_command_arg(kConditionShape, arg);
    if (!read) return AppError::json(std::move(read).error());
    return make_condition(std::move(*read));
}

Json to_json(const ContextCondition& condition) {
    const VariantShape& variant = kConditionVariants[condition.value.index()];
    Json out = written_form(variant);
    // FocusModeActive adds nothing, leaving {"type":"focus_mode_active"}.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ContextCondition::AppInFocus>) {
                out[variant.field] = v.bundle_id;
            } else if constexpr (std::is_same_v<T, ContextCondition::ScheduleActive>) {
                out[variant.field] = v.schedule_id;
            }
        },
        condition.value);
    return out;
}

// ---- ContextAction ----

std::string_view ContextAction::type_tag() const {
    return kActionVariants[value.index()].tag;
}

std::string ContextAction::serialize() const {
    return dump_json(to_json(*this));
}

Result<ContextAction> ContextAction::deserialize(std::string_view text) {
    auto read = read_stored(kActionShape, text);
    if (!read) return AppError::json(std::move(read).error());
    return make_action(std::move(*read));
}

Result<ContextAction> ContextAction::from_command_arg(const Json& arg) {
    auto read = read_command_arg(kActionShape, arg);
    if (!read) return AppError::json(std::move(read).error());
    return make_action(std::move(*read));
}

Json to_json(const ContextAction& action) {
    const VariantShape& variant = kActionVariants[action.value.index()];
    Json out = written_form(variant);
    // ResumeAllBlocks adds nothing; every other action writes its one payload under the field its
    // shape names.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ContextAction::AddAppBlock> ||
                          std::is_same_v<T, ContextAction::RemoveAppBlock>) {
                out[variant.field] = v.app_id;
            } else if constexpr (std::is_same_v<T, ContextAction::AddSiteBlock> ||
                                 std::is_same_v<T, ContextAction::RemoveSiteBlock>) {
                out[variant.field] = v.domain;
            } else if constexpr (std::is_same_v<T, ContextAction::PauseAllBlocks>) {
                out[variant.field] = v.pause_duration_minutes;
            }
        },
        action.value);
    return out;
}

// ---- ContextRule ----

namespace {

// Where a refused JSON text is reported, whatever its place in the query.
constexpr int kConditionErrorIndex = 5;
constexpr int kActionErrorIndex = 6;

}  // namespace

// The column positions come from the field table at compile time, and the static_assert turns a
// name missing from it into a build error.
Result<ContextRule> context_rule_from_row(const Row& row) {
    constexpr int kConditionColumn = column_index(kContextRuleFields, "condition_value");
    constexpr int kActionColumn = column_index(kContextRuleFields, "action_value");
    static_assert(kConditionColumn >= 0 && kActionColumn >= 0);
    QV_TRY(std::string condition_text, row.get<std::string>(kConditionColumn));
    QV_TRY(std::string action_text, row.get<std::string>(kActionColumn));
    QV_TRY(ContextRule rule, read_fields<ContextRule>(row, kContextRuleFields));

    // The condition is checked first, so a row with both texts bad reports the condition; the
    // message names the row, as "context_rule #7 has invalid condition_value: " followed by the
    // JSON error's message.
    auto condition = ContextCondition::deserialize(condition_text);
    if (!condition) {
        return conversion_error(kConditionErrorIndex, ColumnType::Text,
                                fmt::format("context_rule #{} has invalid condition_value: {}",
                                            rule.id, condition.error().message()));
    }
    rule.condition = std::move(*condition);
    auto action = ContextAction::deserialize(action_text);
    if (!action) {
        return conversion_error(kActionErrorIndex, ColumnType::Text,
                                fmt::format("context_rule #{} has invalid action_value: {}",
                                            rule.id, action.error().message()));
    }
    rule.action = std::move(*action);
    return rule;
}

// Keys and their order follow kContextRuleFields.
Json to_json(const ContextRule& rule) {
    return fields_json(rule, kContextRuleFields);
}

Json to_json(const FiredRule& rule) {
    return fields_json(rule, kFiredRuleFields);
}

}  // namespace quorvel::db
