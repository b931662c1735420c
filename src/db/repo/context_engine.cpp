/*
 * Evaluates the stored context rules against one snapshot of the moment: the program in front, the
 * focus flag and the live schedules. A rule fires when it is active, its condition holds, and it
 * was not fired within the last few seconds. Firing performs its action and then stamps the rule,
 * and that stamp holds it back on later passes. evaluate_context_rules builds the snapshot and
 * calls apply_context_rules, and perform maps each action kind to app, site or pause-setting
 * changes.
 */
#include "db/repo/context_engine.h"

#include <limits>
#include <variant>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/log.h"
#include "common/text.h"
#include "db/instant.h"
#include "db/repo/apps.h"
#include "db/repo/context_rules.h"
#include "db/repo/schedules.h"
#include "db/repo/settings.h"
#include "db/repo/sites.h"

namespace quorvel::db {

namespace {

// Seconds after its last firing during which a rule is not fired again.
constexpr int64_t kHoldBackSeconds = 5;

bool held_back(const ContextRule& rule) {
    // A rule never fired is never held back.
    if (!rule.last_applied_at) return false;
    auto last = parse_rfc3339(*rule.last_applied_at);
    if (!last) return false;  // an unreadable stamp holds nothing back
    UtcTime now = now_utc();
    // Whole seconds, truncated toward zero; a stamp in the future is negative.
    int64_t secs = now.seconds - last->seconds;
    // The nanosecond difference borrows from or carries into the seconds, so the result truncates
    // toward zero. For example, now 100.2 s and last 95.7 s give secs 5 with negative nanos, which
    // becomes 4; 4 is below 5, so the rule is held back.
    int64_t nanos = static_cast<int64_t>(now.nanos) - static_cast<int64_t>(last->nanos);
    if (secs > 0 && nanos < 0) --secs;
    if (secs < 0 && nanos > 0) ++secs;
    // A future stamp gives a negative count, which is also below the limit, so the rule stays held
    // back until the clock is five seconds past it.
    return secs < kHoldBackSeconds;
}

bool condition_holds(const ContextCondition& condition, const RuleContext& context) {
    return std::visit(
        [&](const auto& c) -> bool {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, ContextCondition::AppInFocus>) {
                // Only the rule's bundle id is lowered; current_app is compared as given, so it
                // matches only when it equals that lowered text.
                return context.current_app && *context.current_app == to_lower_unicode(c.bundle_id);
            } else if constexpr (std::is_same_v<C, ContextCondition::ScheduleActive>) {
                // Schedule conditions match by id in the live set; any other condition kind
                // follows the focus flag.
                return context.active_schedule_ids.count(c.schedule_id) != 0;
            } else {
                return context.focus_active;
            }
        },
        condition.value);
}

// The end of a pause, or an error when it lies beyond what an instant can hold.
Result<std::string> pause_end(int64_t minutes) {
    constexpr int64_t kMaxSeconds =
        253402300799;  // 9999-12-31T23:59:59Z, the last writable instant
    UtcTime now = now_utc();
    int64_t seconds = 0;
    int64_t end = 0;
    // Multiplication and addition are checked for int64 overflow, then the end is bounded on both
    // sides. A huge minute count therefore fails instead of wrapping.
    if (__builtin_mul_overflow(minutes, int64_t{60}, &seconds) ||
        __builtin_add_overflow(now.seconds, seconds, &end) || end > kMaxSeconds ||
        end < -62167219200) {
        return AppError::invalid(fmt::format("pause of {} minutes is out of range", minutes));
    }
    // The current sub-second part is kept, so the end is exactly now plus the minutes.
    return format_rfc3339({end, now.nanos}, OffsetStyle::Stored);
}

// Performs an action; answers its target text.
Result<std::optional<std::string>> perform(Connection& conn, const ContextAction& action) {
    return std::visit(
        [&](const auto& a) -> Result<std::optional<std::string>> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, ContextAction::AddAppBlock>) {
                QV_CHECK(set_app_block_mode(conn, a.app_id, "hard"));
                // Both app actions address the app by id and report it as "app #id".
                return std::optional<std::string>(fmt::format("app #{}", a.app_id));
            } else if constexpr (std::is_same_v<A, ContextAction::RemoveAppBlock>) {
                QV_CHECK(set_app_block_mode(conn, a.app_id, "none"));
                return std::optional<std::string>(fmt::format("app #{}", a.app_id));
            } else if constexpr (std::is_same_v<A, ContextAction::AddSiteBlock>) {
                (void)add_blocked_website(conn, a.domain);  // its failure does not stop the rule
                return std::optional<std::string>(a.domain);
            } else if constexpr (std::is_same_v<A, ContextAction::RemoveSiteBlock>) {
                // The site is found case-insensitively. An unknown domain is no error and still
                // reports its name as the target.
                QV_TRY(auto id,
                       conn.query_optional(
                           "SELECT id FROM blocked_websites WHERE LOWER(domain) = LOWER(?1)",
                           column<int64_t>(0), a.domain));
                if (id) QV_CHECK(conn.execute("DELETE FROM blocked_websites WHERE id = ?1", *id));
                return std::optional<std::string>(a.domain);
            } else if constexpr (std::is_same_v<A, ContextAction::PauseAllBlocks>) {
                // An out-of-range pause length fails the action, and with it the whole pass.
                QV_TRY(std::string until, pause_end(a.pause_duration_minutes));
                QV_CHECK(write_setting(conn, kSettingDndUntil, until));
                return std::optional<std::string>(fmt::format("{} min", a.pause_duration_minutes));
            } else {
                // Any other action clears the pause by writing an empty value and has no target.
                QV_CHECK(write_setting(conn, kSettingDndUntil, ""));
                return std::optional<std::string>();
            }
        },
        action.value);
}

}  // namespace

Json to_json(const FiredRule& rule) {
    return fields_json(rule, kFiredRuleFields);
}

Result<std::vector<FiredRule>> apply_context_rules(Connection& conn, const RuleContext& context) {
    // Rules run in list order, oldest created first.
    QV_TRY(std::vector<ContextRule> rules, list_context_rules(conn));
    std::vector<FiredRule> fired;
    for (const ContextRule& rule : rules) {
        if (!rule.is_active || held_back(rule) || !condition_holds(rule.condition, context))
            continue;
        // An action error returns at once. Actions already performed in this pass are not undone
        // here, and this rule is not stamped.
        QV_TRY(std::optional<std::string> target, perform(conn, rule.action));
        fired.push_back(
            FiredRule{rule.id, rule.name, std::string(rule.action.type_tag()), std::move(target)});
        // Stamping comes after the action. A failed stamp is only logged, so the rule is not held
        // back and may fire on the next pass.
        if (auto touched = touch_context_rule(conn, rule.id); !touched) {
            log::get("db")->debug("touch_context_rule #{}: {}", rule.id, touched.error().display());
        }
    }
    return fired;
}

Result<std::vector<FiredRule>> evaluate_context_rules(
    Connection& conn, const std::optional<std::string>& foreground_exe_path) {
    RuleContext context;
    if (foreground_exe_path) context.current_app = exe_basename(*foreground_exe_path);
    // A read error or missing setting counts as focus off; only the exact text "true" turns it on.
    auto focus = read_setting(conn, kSettingFocusActive);
    context.focus_active = focus && *focus && **focus == "true";
    // Schedules count as active while they are live, as the page and the monitor see them.
    if (auto live = live_schedule_ids(conn, local_now())) {
        context.active_schedule_ids.insert(live->begin(), live->end());
    }
    return apply_context_rules(conn, context);
}

}  // namespace quorvel::db
