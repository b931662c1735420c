// Context rules: the condition and action of a rule with their one JSON form, the
// stored rule record, and the record of a rule that fired.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "common/result.h"
#include "db/records/field_table.h"
#include "db/sqlite.h"

namespace quorvel::db {

// The payload structs carry no default member initialisers: with them a nested
// struct is not default-constructible inside its enclosing struct, and neither
// would the variant be. Build them with braces, which zeroes the integers.

// When a rule holds.
struct ContextCondition {
    struct AppInFocus {
        std::string bundle_id;
        bool operator==(const AppInFocus&) const = default;
    };
    struct ScheduleActive {
        int64_t schedule_id;
        bool operator==(const ScheduleActive&) const = default;
    };
    struct FocusModeActive {
        bool operator==(const FocusModeActive&) const = default;
    };
    using Value = std::variant<AppInFocus, ScheduleActive, FocusModeActive>;

    Value value;

    bool operator==(const ContextCondition&) const = default;

    // "app_in_focus", "schedule_active" or "focus_mode_active".
    std::string_view type_tag() const;
    // The compact written form: {"type":"<tag>"} plus the payload field, if any.
    std::string serialize() const;
    // Reads a stored text; the error text may end with " at line L column C".
    static Result<ContextCondition> deserialize(std::string_view text);
    // Reads a command argument the shell has already parsed.
    static Result<ContextCondition> from_command_arg(const Json& arg);
};

// What a rule does when it holds.
struct ContextAction {
    struct AddAppBlock {
        int64_t app_id;
        bool operator==(const AddAppBlock&) const = default;
    };
    struct RemoveAppBlock {
        int64_t app_id;
        bool operator==(const RemoveAppBlock&) const = default;
    };
    struct AddSiteBlock {
        std::string domain;
        bool operator==(const AddSiteBlock&) const = default;
    };
    struct RemoveSiteBlock {
        std::string domain;
        bool operator==(const RemoveSiteBlock&) const = default;
    };
    struct PauseAllBlocks {
        int64_t pause_duration_minutes;  // any value; not checked here
        bool operator==(const PauseAllBlocks&) const = default;
    };
    struct ResumeAllBlocks {
        bool operator==(const ResumeAllBlocks&) const = default;
    };
    using Value = std::variant<AddAppBlock, RemoveAppBlock, AddSiteBlock, RemoveSiteBlock,
                               PauseAllBlocks, ResumeAllBlocks>;

    Value value;

    bool operator==(const ContextAction&) const = default;

    // "add_app_block", ..., "resume_all_blocks".
    std::string_view type_tag() const;
    std::string serialize() const;
    static Result<ContextAction> deserialize(std::string_view text);
    static Result<ContextAction> from_command_arg(const Json& arg);
};

// The written form as a JSON object, for nesting in larger documents.
Json to_json(const ContextCondition& condition);
Json to_json(const ContextAction& action);

// One row of context_rules.
struct ContextRule {
    int64_t id = 0;
    std::string name;
    bool is_active = true;
    ContextCondition condition;
    ContextAction action;
    std::optional<std::string> last_applied_at;  // as stored; none until the first firing
    std::string created_at;                      // as stored
    bool operator==(const ContextRule&) const = default;
};

// The condition and action are stored as their written JSON texts and go out as
// those objects; their columns are read by the rule's own reader.
inline constexpr auto kContextRuleFields = std::tuple{
    field("id", &ContextRule::id),
    field("name", &ContextRule::name),
    field("is_active", &ContextRule::is_active),
    field("condition_value", &ContextRule::condition, "condition", ColumnRead::ByHand),
    field("action_value", &ContextRule::action, "action", ColumnRead::ByHand),
    field("last_applied_at", &ContextRule::last_applied_at),
    field("created_at", &ContextRule::created_at),
};

// Maps a row of the table's columns, in table order. A JSON text the readers
// refuse is a conversion error at index 5 (condition) or 6 (action).
Result<ContextRule> context_rule_from_row(const Row& row);

Json to_json(const ContextRule& rule);

// A rule that fired in one pass of the rules, as the page is told of it.
struct FiredRule {
    int64_t rule_id = 0;
    std::string rule_name;
    std::string action_type;
    std::optional<std::string> target;
    bool operator==(const FiredRule&) const = default;
};
inline constexpr auto kFiredRuleFields = std::tuple{
    json_field("rule_id", &FiredRule::rule_id),
    json_field("rule_name", &FiredRule::rule_name),
    json_field("action_type", &FiredRule::action_type),
    json_field("target", &FiredRule::target),
};
Json to_json(const FiredRule& rule);

}  // namespace quorvel::db
