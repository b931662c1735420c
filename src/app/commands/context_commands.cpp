// Context rules.
#include <algorithm>

#include "app/commands/site_commands.h"
#include "app/commands/tables.h"
#include "app/context_engine.h"
#include "app/services.h"
#include "db/records/context.h"
#include "db/repo/context_rules.h"

namespace quorvel::app {

// The condition and action arguments: the tagged objects, read by their own readers.
template <>
struct ArgDecoder<db::ContextCondition> {
    // The name this decoder gives the argument type.
    static constexpr std::string_view kTypeName = "ContextCondition";
    static Result<db::ContextCondition, ArgError> decode(const Json* v) {
        // A missing argument gives an ArgError without a message; an object the reader refuses
        // gives one carrying the reader's message.
        if (v == nullptr) return ArgError{};
        auto read = db::ContextCondition::from_command_arg(*v);
        if (!read) return ArgError{read.error().message()};
        return std::move(*read);
    }
};

// Same shape as the condition decoder, for the action argument.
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
    // The guard is taken before the foreground sample, so sampling and evaluation both run under
    // it and no rule write can land between them.
    auto guard = env.state.db->lock();
    // Stays empty when there is no foreground watcher or its sample yields nothing; evaluation
    // then runs with no program in front.
    std::optional<std::string> exe_path;
    if (env.platform.foreground) {
        if (auto sample = env.platform.foreground->sample()) exe_path = sample->exe_path;
    }
    return evaluate_context_rules(*guard, exe_path);
}

// Each holds the lock once, across the write and its read-back.
Result<db::ContextRule> insert_context_rule(const db::DbHandle& db, const std::string& name,
                                            bool is_active, const db::ContextCondition& condition,
                                            const db::ContextAction& action) {
    // The arguments are packed into the repo's input in the order name, active flag, condition,
    // action; the returned rule comes from the same guarded call.
    auto guard = db->lock();
    return db::insert_context_rule(*guard, {name, is_active, condition, action});
}

Result<db::ContextRule> update_context_rule(const db::DbHandle& db, int64_t id,
                                            const std::string& name, bool is_active,
                                            const db::ContextCondition& condition,
                                            const db::ContextAction& action) {
    // id picks the row; the other four fields are packed as for insert.
    auto guard = db->lock();
    return db::update_context_rule(*guard, id, {name, is_active, condition, action});
}

}  // namespace

// The key lists follow the order of each body's own parameters after the database handle.
std::vector<CommandEntry> context_commands() {
    std::vector<CommandEntry> t;
    t.push_back(command<&db::list_context_rules>("list_context_rules", {}));
    t.push_back(command<&insert_context_rule>("insert_context_rule",
                                              {"name", "isActive", "condition", "action"}));
    t.push_back(command<&update_context_rule>("update_context_rule",
                                              {"id", "name", "isActive", "condition", "action"}));
    // Asks the window system which program is in front.
    t.push_back(
        command<&evaluate_context_rules_now>("evaluate_context_rules_now", {}, Runs::Worker));
    return t;
}

}  // namespace quorvel::app
