// Reading stored usage for reports so that one damaged row cannot sink them:
// text that is not UTF-8 (a program path of an older version, say: Linux
// paths are bytes) is repaired, a row that cannot be read at all is left out.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "db/sqlite.h"

namespace quorvel::db {

// A text column as valid UTF-8, each invalid sequence read as U+FFFD, as new
// program keys are made; any other type fails as a strict read does.
Result<std::string> text_repaired(const Row& row, int index);

// Like query_list, but a row that `map` cannot read is skipped rather than
// failing the list; a failure of the query itself still fails it.
template <typename F, typename... Args>
auto query_readable(Connection& conn, std::string_view sql, F&& map, const Args&... args)
    -> Result<std::vector<typename decltype(map(std::declval<const Row&>()))::value_type>> {
    using T = typename decltype(map(std::declval<const Row&>()))::value_type;
    QV_TRY(Statement stmt, conn.prepare(sql));
    QV_CHECK(stmt.bind_all(args...));
    std::vector<T> out;
    while (true) {
        QV_TRY(bool has_row, stmt.step());
        if (!has_row) break;
        if (auto value = map(stmt.row())) out.push_back(std::move(*value));
    }
    return out;
}

}  // namespace quorvel::db
