/*
 * Reads and writes context_rules rows, mapping them through context_rule_from_row. The column list
 * is built once from kContextRuleFields. Each condition and action is stored twice: its type tag
 * in one column and its serialized form in another. Writers read the row back afterwards, so
 * callers get what the table now holds.
 */
#include "db/repo/context_rules.h"

#include <fmt/format.h>

#include "common/clock.h"

namespace quorvel::db {

namespace {

// Built once at static initialisation; both SELECTs share it, so they match the field table.
const std::string kRuleColumns = column_list(kContextRuleFields);
const std::string kListSql =
    fmt::format("SELECT {} FROM context_rules ORDER BY created_at ASC", kRuleColumns);
const std::string kGetSql = fmt::format("SELECT {} FROM context_rules WHERE id = ?1", kRuleColumns);

}  // namespace

Result<std::vector<ContextRule>> list_context_rules(Connection& conn) {
    return conn.query_list(kListSql, context_rule_from_row);
}

Result<ContextRule> get_context_rule(Connection& conn, int64_t id) {
    return conn.query_row(kGetSql, context_rule_from_row, id);
}

Result<ContextRule> insert_context_rule(Connection& conn, const ContextRuleFields& f) {
    // created_at comes from the clock here. last_applied_at is not written, so the rule starts as
    // never fired.
    std::string created_at = now_rfc3339();
    std::string condition_json = f.condition.serialize();
    std::string action_json = f.action.serialize();
    QV_CHECK(
        conn.execute("INSERT INTO context_rules (name, is_active, condition_type, condition_value, "
                     "action_type, action_value, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     f.name, f.is_active, f.condition.type_tag(), condition_json,
                     f.action.type_tag(), action_json, created_at));
    // last_insert_rowid gives the id this insert created on the same connection.
    return get_context_rule(conn, conn.last_insert_rowid());
}

Result<ContextRule> update_context_rule(Connection& conn, int64_t id, const ContextRuleFields& f) {
    std::string condition_json = f.condition.serialize();
    std::string action_json = f.action.serialize();
    // execute answers the number of changed rows; zero means no rule has the id.
    QV_TRY(int64_t changed,
           conn.execute("UPDATE context_rules SET name = ?1, is_active = ?2, condition_type = ?3, "
                        "condition_value = ?4, action_type = ?5, action_value = ?6 WHERE id = ?7",
                        f.name, f.is_active, f.condition.type_tag(), condition_json,
                        f.action.type_tag(), action_json, id));
    if (changed == 0) {
        return AppError::not_found(fmt::format("no context_rule with id {} to update", id));
    }
    return get_context_rule(conn, id);
}

Result<void> touch_context_rule(Connection& conn, int64_t id) {
    // This stamp is what held_back in the context engine reads to keep a rule from refiring within
    // its hold-back seconds.
    QV_CHECK(conn.execute("UPDATE context_rules SET last_applied_at = ?1 WHERE id = ?2",
                          now_rfc3339(), id));
    return {};
}

Result<void> delete_context_rule(Connection& conn, int64_t id) {
    QV_CHECK(conn.execute("DELETE FROM context_rules WHERE id = ?1", id));
    return {};
}

}  // namespace quorvel::db
