#include "platform/linux/session_presence.h"

#include <mutex>
#include <string>
#include <utility>

#include "common/log.h"
#include "platform/linux/presence_sources.h"

namespace quorvel::platform {

struct SessionPresence::State {
    explicit State(SessionPresenceOptions o) : options(std::move(o)) {}

    SessionPresenceOptions options;

    mutable std::mutex mu;  // guards everything below
    bool started = false;
    bool count_only_present = true;
    std::chrono::milliseconds away_after{0};
    std::unique_ptr<PresenceSource> idle;
    std::vector<std::unique_ptr<PresenceSource>> states;

    // A lock of its own: a source may tell of a change from inside its start
    // or set_away_after, which run under `mu`.
    std::mutex changed_mu;
    std::function<void()> changed;

    void notify() {
        std::function<void()> callback;
        {
            std::lock_guard lock(changed_mu);
            callback = changed;
        }
        if (callback) callback();
    }

    // Under `mu`. Starts what the session offers; logs what serves once.
    void start_sources(const std::weak_ptr<State>& self) {
        started = true;
        auto on_change = [self] {
            if (auto state = self.lock()) state->notify();
        };
        for (std::string_view name : options.idle_order) {
            auto source = options.make(name);
            if (!source) continue;
            if (source->start(away_after, on_change) == SourceProblem::None) {
                idle = std::move(source);
                break;
            }
            source->stop();
        }
        for (std::string_view name : options.state_names) {
            auto source = options.make(name);
            if (!source) continue;
            if (source->start(away_after, on_change) == SourceProblem::None) {
                states.push_back(std::move(source));
            } else {
                source->stop();
            }
        }
        auto names = joined_names();
        if (names.empty()) {
            log::get("presence")
                ->info(
                    "[presence] nothing in this session tells whether you are at the computer; "
                    "time away is counted");
        } else {
            log::get("presence")->info("[presence] telling presence through {}", names);
        }
    }

    // Under `mu`.
    std::string joined_names() const {
        std::string out;
        auto add = [&out](const std::unique_ptr<PresenceSource>& source) {
            if (!source || source->problem() != SourceProblem::None) return;
            if (!out.empty()) out += "+";
            out += source->name();
        };
        add(idle);
        for (const auto& source : states) add(source);
        return out;
    }
};

SessionPresence::SessionPresence(SessionPresenceOptions options)
    : state_(std::make_shared<State>(std::move(options))) {}

SessionPresence::~SessionPresence() {
    std::unique_ptr<PresenceSource> idle;
    std::vector<std::unique_ptr<PresenceSource>> states;
    {
        std::lock_guard lock(state_->mu);
        idle = std::move(state_->idle);
        states = std::move(state_->states);
    }
    {
        std::lock_guard lock(state_->changed_mu);
        state_->changed = nullptr;
    }
    // Outside the lock: a source's thread may be waiting on it to notify.
    if (idle) idle->stop();
    for (auto& source : states) source->stop();
}

void SessionPresence::configure(bool count_only_present, std::chrono::milliseconds away_after) {
    {
        std::lock_guard lock(state_->mu);
        bool threshold_changed = away_after != state_->away_after;
        state_->count_only_present = count_only_present;
        state_->away_after = away_after;
        if (count_only_present && !state_->started) {
            state_->start_sources(state_);
        } else if (threshold_changed && state_->idle) {
            state_->idle->set_away_after(away_after);
        }
    }
    state_->notify();
}

Absence SessionPresence::absence() const {
    std::lock_guard lock(state_->mu);
    if (!state_->count_only_present) return Absence::None;
    Absence worst = Absence::None;
    bool inhibited = false;
    auto weigh = [&worst](Absence a) {
        // The lower the value, the stronger the reason; None is weakest.
        if (a != Absence::None && (worst == Absence::None || a < worst)) worst = a;
    };
    for (const auto& source : state_->states) {
        if (source->problem() != SourceProblem::None) continue;
        weigh(source->absence());
        inhibited = inhibited || source->idle_inhibited();
    }
    const auto& idle = state_->idle;
    if (idle && idle->problem() == SourceProblem::None && idle->absence() == Absence::Idle) {
        // A film or a call that holds the screen awake is screen time.
        if (idle->idle_respects_inhibitors() || !inhibited) weigh(Absence::Idle);
    }
    return worst;
}

std::string SessionPresence::source_names() const {
    std::lock_guard lock(state_->mu);
    return state_->joined_names();
}

void SessionPresence::on_change(std::function<void()> changed) {
    std::lock_guard lock(state_->changed_mu);
    state_->changed = std::move(changed);
}

std::unique_ptr<SessionPresence> make_session_presence() {
    return std::make_unique<SessionPresence>(SessionPresenceOptions{
        .idle_order = idle_source_names(),
        .state_names = session_state_source_names(),
        .make = [](std::string_view name) { return make_presence_source(name); },
    });
}

}  // namespace quorvel::platform
