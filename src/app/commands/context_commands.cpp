// Context rules.
#include <algorithm>

#include "app/commands/site_commands.h"
#include "app/commands/tables.h"
#include "app/services.h"
#include "db/records/context.h"
#include "db/repo/context_engine.h"
#include "db/repo/context_rules.h"

namespace quorvel::app {

// The condition and action arguments: the tagged objects, read by their own readers.
template <>
struct ArgDecoder<db::ContextCondition> {
    static constexpr std::string_view kTypeName = "ContextCondition";
    static Result<db::ContextCondition, ArgError> decode(const Json* v) {
        if (v == nullptr) return ArgError{};
        auto read = db::ContextCondition::from_command_arg(*v);
        if (!read) return ArgError{read.error().message()};
        return std::move(*read);
    }
};

template <>
struct ArgDecoder<db::ContextAction> {
    static constexpr std::string_view kTypeName = "ContextAction";
    static Result<db::ContextAction, ArgError> decode(const Json* v) {
        if (v == nullptr) return ArgError{};
        auto read = db::ContextAction::from_command_arg(*v);
        if (!read) return ArgError{read.error().message()};
        return std::move(*read);
    }
};

namespace {

// One pass under one hold of the database mutex, the foreground sample included.
Result<std::vector<db::FiredRule>> evaluate_context_rules_now(CommandEnv& env) {
    auto fired = [&] {
        auto guard = env.state.db->lock();
        std::optional<std::string> exe_path;
        if (env.platform.foreground) {
            if (auto sample = env.platform.foreground->sample()) exe_path = sample->exe_path;
        }
        return db::evaluate_context_rules(*guard, exe_path);
    }();
    // A rule may have changed an app's block mode, which the monitor keeps in memory.
    env.services.limits->invalidate();
    // ...or the blocked sites, whose answer the block page server keeps in memory.
    if (fired) {
        bool sites = std::any_of(fired->begin(), fired->end(), [](const db::FiredRule& rule) {
            return rule.action_type == "add_site_block" || rule.action_type == "remove_site_block";
        });
        if (sites) stored_list_changed(env);
    }
    return fired;
}

}  // namespace

std::vector<CommandEntry> context_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&db::list_context_rules>("list_context_rules", {}));
    t.push_back(command<&db::insert_context_rule>("insert_context_rule",
                                                  {"name", "isActive", "condition", "action"}));
    t.push_back(command<&db::update_context_rule>(
        "update_context_rule", {"id", "name", "isActive", "condition", "action"}));
    // Asks the window system which program is in front.
    t.push_back(
        command<&evaluate_context_rules_now>("evaluate_context_rules_now", {}, Runs::Worker));
    return t;
}

}  // namespace quorvel::app
