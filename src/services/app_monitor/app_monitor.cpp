#include "services/app_monitor/app_monitor.h"

#include "common/clock.h"
#include "common/log.h"
#include "db/repo/usage.h"
#include "services/app_monitor/usage.h"

namespace quorvel::services {

namespace {

// Whole seconds between two instants, the fraction dropped.
int64_t whole_seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// Where nothing can tell, the user counts as present.
platform::Absence absence_of(const platform::PresenceReader* presence) {
    return presence != nullptr ? presence->absence() : platform::Absence::None;
}

}  // namespace

std::vector<db::ChangeSubscription> AppMonitor::own_caches(AppMonitorDeps& deps) {
    std::shared_ptr<LimitCache> limits;
    std::shared_ptr<ScheduleCache> schedules;
    if (!deps.limits) deps.limits = limits = std::make_shared<LimitCache>();
    if (!deps.schedules) deps.schedules = schedules = std::make_shared<ScheduleCache>();
    if (!limits && !schedules) return {};
    return follow_monitor_caches(deps.service.db->notices(), limits, schedules);
}

AppMonitor::AppMonitor(AppMonitorDeps deps)
    : deps_(std::move(deps)),
      own_caches_(own_caches(deps_)),
      enforcer_(std::make_shared<LimitEnforcer>(LimitEnforcerDeps{
          deps_.service.db, deps_.service.emit, deps_.timers, deps_.pending_hard_kills,
          deps_.close_program, deps_.monotonic_now,
          registered_block_rules({deps_.service.db, deps_.limits, deps_.schedules}),
          deps_.countdown, deps_.debounce,
          // The facilities outlive the countdowns, as the closer's process table does.
          [&platform = deps_.service.platform] {
              return absence_of(platform.presence.get()) != platform::Absence::None;
          }})),
      last_flush_(deps_.monotonic_now()),
      thread_("quorvel-app-monitor", deps_.poll_period, [this] { tick(); }) {
    // Compared with sampled keys, so made the same way.
    if (deps_.own_exe_path) deps_.own_exe_path = domain::program_key(*deps_.own_exe_path);
}

AppMonitor::~AppMonitor() {
    stop();
}

Result<void> AppMonitor::start() {
    if (thread_.running()) return {};
    {
        std::lock_guard lock(poll_mu_);
        current_.reset();
        last_flush_ = deps_.monotonic_now();
    }
    // A switch is credited when it happens; the period is for time alone.
    auto* foreground = deps_.service.platform.foreground.get();
    if (foreground) foreground->on_change([this] { thread_.wake(); });
    auto started = thread_.start();
    if (!started && foreground) foreground->on_change({});
    return started;
}

void AppMonitor::stop() {
    if (!thread_.running()) return;
    if (auto* foreground = deps_.service.platform.foreground.get()) foreground->on_change({});
    thread_.stop();
    std::lock_guard lock(poll_mu_);
    if (current_) {
        credit(*current_, whole_seconds(deps_.monotonic_now() - last_flush_), today_ymd());
        current_.reset();
    }
}

void AppMonitor::emit(std::string_view event, const Json& payload) const {
    // A failed emit is not retried: the next poll sends fresh figures.
    if (deps_.service.emit) (void)deps_.service.emit(event, payload);
}

void AppMonitor::credit(const Current& program, int64_t seconds, std::string_view date) {
    if (seconds <= 0) return;
    // The write's change notice tells the limit cache; nothing to mark here.
    accumulate_usage(deps_.service.db, program.key, program.name, seconds, date);
}

void AppMonitor::note_presence(platform::Absence absence) {
    const bool away = absence != platform::Absence::None;
    if (away == away_) return;
    away_ = away;
    auto logger = log::get("app_monitor");
    if (away) {
        logger->info("[presence] away ({}): screen time paused", platform::absence_name(absence));
    } else {
        logger->info("[presence] back: screen time resumes");
    }
}

void AppMonitor::tick() {
    std::lock_guard lock(poll_mu_);
    const auto now = deps_.monotonic_now();
    const std::string today = today_ymd();
    note_presence(absence_of(deps_.service.platform.presence.get()));

    // Away from the computer, nothing is in front: what gathered up to this
    // poll is credited as on a switch to nothing, and the next poll that finds
    // the user back counts from there.
    std::optional<Current> candidate;
    std::optional<platform::ForegroundSample> sample;
    if (!away_) sample = keys_.sample(deps_.service.platform.foreground.get());
    // Before the own-window check: the reader wants what is in front, whatever it is.
    if (deps_.latest_foreground) deps_.latest_foreground->publish(sample, now);
    const uint32_t front_pid = sample ? sample->pid : 0;
    if (sample) {
        // Our own window in front counts as nothing in front.
        if (!deps_.own_exe_path || sample->exe_path != *deps_.own_exe_path) {
            candidate = Current{std::move(sample->exe_path), std::move(sample->exe_stem)};
        }
    }

    bool flushed = false;
    if (current_) {
        int64_t gathered = whole_seconds(now - last_flush_);
        if (gathered >= kFlushSeconds) {
            credit(*current_, gathered, today);
            last_flush_ = now;
            flushed = true;
        }
    }

    bool switched = false;
    auto key_of = [](const std::optional<Current>& c) {
        return c ? std::optional<std::string_view>(c->key) : std::nullopt;
    };
    if (key_of(candidate) != key_of(current_)) {
        if (current_) credit(*current_, whole_seconds(now - last_flush_), today);
        current_ = std::move(candidate);
        last_flush_ = now;
        switched = true;
    }

    enforcer_->begin_poll(today);
    // current_ comes from the latest sample, so the keys' exact path is its own.
    if (current_) enforcer_->step(current_->key, keys_.exact_path(), front_pid);
    // A program a live schedule names is closed even when it never comes to
    // the front, but not while nobody is at the computer.
    platform::ProcessTable* processes = deps_.service.platform.processes.get();
    if (away_ || processes == nullptr) {
        enforcer_->pause_background();
    } else {
        enforcer_->step_background(*processes,
                                   current_ ? std::string_view(current_->key) : std::string_view());
    }

    // Every poll; the shell drops it without waking its loop while no page listens.
    emit(kForegroundChangedEvent, current_ ? Json(current_->key) : Json(nullptr));

    if (switched || flushed) {
        std::optional<std::string> key;
        std::optional<std::string> name;
        if (current_) {
            key = current_->key;
            name = current_->name;
        }
        auto tick = [&] {
            auto guard = deps_.service.db->lock();
            return db::build_usage_tick(*guard, today, key, name);
        }();
        if (tick) emit(kUsageTickEvent, db::to_json(*tick));
    }
    ++polls_;
}

}  // namespace quorvel::services
