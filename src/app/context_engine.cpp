/*
 * Runs one pass of the context rules. evaluate_context_rules gathers the moment's facts (the
 * foreground program's basename, the stored focus flag, the schedules live now) into a RuleContext
 * and hands it to apply_context_rules. That walks the stored rules in list order and skips a rule
 * that is inactive, fired under five seconds ago, or whose condition fails. It performs each
 * remaining action on the same connection, records it as fired and touches the rule; a failed
 * touch is only logged.
 */
#include "app/context_engine.h"

#include <limits>
#include <variant>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/log.h"
#include "common/text.h"
#include "common/time.h"
#include "db/repo/apps.h"
#include "db/repo/context_rules.h"
#include "db/repo/schedules.h"
#include "db/repo/settings.h"
#include "db/repo/sites.h"
#include "domain/focus_block/focus_block.h"
#include "domain/foreground/program_key.h"

namespace quorvel::app {

namespace {

// A rule whose last-applied stamp is fewer than this many whole seconds old is skipped.
constexpr int64_t kHoldBackSeconds = 5;

bool held_back(const db::ContextRule& rule) {
    if (!rule.last_applied_at) return false;
    auto last = parse_rfc3339(*rule.last_applied_at);
    if (!last) return false;  // an unreadable stamp holds nothing back
    UtcTime now = now_utc();
    // Whole seconds, truncated toward zero; a stamp in the future is negative.
    int64_t secs = now.seconds - last->seconds;
    int64_t nanos = static_cast<int64_t>(now.nanos) - static_cast<int64_t>(last->nanos);
    // Borrows a second when the nanosecond parts run the other way, so secs is the difference
    // truncated toward zero: now 10.2 s and last 8.9 s give 2, then 1; now 8.9 s and last 10.2 s
    // give -2, then -1.
    if (secs > 0 && nanos < 0) --secs;
    if (secs < 0 && nanos > 0) ++secs;
    // A stamp ahead of the clock gives a negative count, which is below five, so the rule stays
    // skipped until the clock is five seconds past the stamp.
    return secs < kHoldBackSeconds;
}

bool condition_holds(const db::ContextCondition& condition, const RuleContext& context) {
    return std::visit(
        [&](const auto& c) -> bool {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, db::ContextCondition::AppInFocus>) {
                // Only the rule's bundle id is lowered here; current_app is compared as given, and
                // a missing current app never matches.
                return context.current_app && *context.current_app == to_lower_unicode(c.bundle_id);
            } else if constexpr (std::is_same_v<C, db::ContextCondition::ScheduleActive>) {
                // The schedule must be among those found live when the facts were gathered.
                return context.active_schedule_ids.count(c.schedule_id) != 0;
            } else {
                // Any other condition alternative lands here and holds on the focus flag alone.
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
    // minutes × 60 or now + that overflowing int64, or an end outside the writable range, is
    // refused with Invalid instead of a wrapped value; 10 minutes gives end = now.seconds + 600.
    if (__builtin_mul_overflow(minutes, int64_t{60}, &seconds) ||
        __builtin_add_overflow(now.seconds, seconds, &end) || end > kMaxSeconds ||
        end < -62167219200) {
        return AppError::invalid(fmt::format("pause of {} minutes is out of range", minutes));
    }
    // The end keeps now's nanoseconds and is written in the stored offset style.
    return format_rfc3339({end, now.nanos}, OffsetStyle::Stored);
}

// Performs an action; answers its target text.
Result<std::optional<std::string>> perform(db::Connection& conn, const db::ContextAction& action) {
    return std::visit(
        [&](const auto& a) -> Result<std::optional<std::string>> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, db::ContextAction::AddAppBlock>) {
                // Adding sets the app's block mode to "hard", removing sets "none"; both name the
                // target "app #id".
                QV_CHECK(db::set_app_block_mode(conn, a.app_id, "hard"));
                return std::optional<std::string>(fmt::format("app #{}", a.app_id));
            } else if constexpr (std::is_same_v<A, db::ContextAction::RemoveAppBlock>) {
                QV_CHECK(db::set_app_block_mode(conn, a.app_id, "none"));
                return std::optional<std::string>(fmt::format("app #{}", a.app_id));
            } else if constexpr (std::is_same_v<A, db::ContextAction::AddSiteBlock>) {
                (void)db::add_blocked_website(conn,
                                              a.domain);  // its failure does not stop the rule
                return std::optional<std::string>(a.domain);
            } else if constexpr (std::is_same_v<A, db::ContextAction::RemoveSiteBlock>) {
                // A locked site keeps its row, as it does against the page's delete.
                QV_TRY(auto lock, domain::site_lock(conn, a.domain, unix_now_ms()));
                // A locked site answers its domain as the target although nothing was deleted.
                if (lock) return std::optional<std::string>(a.domain);
                // The row is found whatever the case of its domain; no row means nothing to
                // delete, and the rule still fires.
                QV_TRY(auto id, db::find_blocked_website_id_any_case(conn, a.domain));
                if (id) QV_CHECK(db::delete_blocked_website_by_id(conn, *id));
                return std::optional<std::string>(a.domain);
            } else if constexpr (std::is_same_v<A, db::ContextAction::PauseAllBlocks>) {
                // An out-of-range pause fails the whole pass through QV_TRY.
                QV_TRY(std::string until, pause_end(a.pause_duration_minutes));
                QV_CHECK(db::write_setting(conn, db::kSettingDndUntil, until));
                return std::optional<std::string>(fmt::format("{} min", a.pause_duration_minutes));
            } else {
                // The remaining action alternative clears the stored pause end by writing an empty
                // value and names no target.
                QV_CHECK(db::write_setting(conn, db::kSettingDndUntil, ""));
                return std::optional<std::string>();
            }
        },
        action.value);
}

}  // namespace

Result<std::vector<db::FiredRule>> apply_context_rules(db::Connection& conn,
                                                       const RuleContext& context) {
    // A failed listing ends the pass before any action runs.
    QV_TRY(std::vector<db::ContextRule> rules, db::list_context_rules(conn));
    std::vector<db::FiredRule> fired;
    for (const db::ContextRule& rule : rules) {
        if (!rule.is_active || held_back(rule) || !condition_holds(rule.condition, context))
            continue;
        // A failing action returns its error at once; actions already performed in this pass stay
        // done, and the fired list is dropped.
        QV_TRY(std::optional<std::string> target, perform(conn, rule.action));
        fired.push_back(db::FiredRule{rule.id, rule.name, std::string(rule.action.type_tag()),
                                      std::move(target)});
        if (auto touched = db::touch_context_rule(conn, rule.id); !touched) {
            log::get("db")->debug("touch_context_rule #{}: {}", rule.id, touched.error().display());
        }
    }
    return fired;
}

Result<std::vector<db::FiredRule>> evaluate_context_rules(
    db::Connection& conn, const std::optional<std::string>& foreground_exe_path) {
    RuleContext context;
    // With no foreground path, current_app stays empty and no app-in-focus condition holds.
    if (foreground_exe_path) context.current_app = domain::exe_basename(*foreground_exe_path);
    auto focus = db::read_setting(conn, db::kSettingFocusActive);
    // Focus counts as active only for a stored "true"; a missing key or a failed read is false.
    context.focus_active = focus && *focus && **focus == "true";
    // Schedules count as active while they are live, as the page and the monitor see them.
    if (auto live = db::live_schedule_ids(conn, local_now())) {
        context.active_schedule_ids.insert(live->begin(), live->end());
    }
    return apply_context_rules(conn, context);
}

}  // namespace quorvel::app
