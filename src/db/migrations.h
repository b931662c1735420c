// The ordered migration steps that bring any older database file up to date.
#pragma once

#include <span>
#include <string_view>

namespace quorvel::db {

struct MigrationStep {
    enum class Kind { Script, AddColumn, DropColumn };
    Kind kind;
    std::string_view table;
    std::string_view column;
    std::string_view sql;
};

// Every step, in the order they run. Each one can run any number of times.
std::span<const MigrationStep> migration_steps();

}  // namespace quorvel::db
