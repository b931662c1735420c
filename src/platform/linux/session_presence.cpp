#include "platform/linux/session_presence.h"

#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/log.h"
#include "common/periodic_thread.h"
#include "platform/linux/presence_sources.h"

namespace quorvel::platform {

struct SessionPresence::State {
    explicit State(SessionPresenceOptions o) : options(std::move(o)) {}

    SessionPresenceOptions options;

    mutable std::mutex mu;  // guards everything below
    bool started = false;
    // Runs the first start when asked to (the program's): connecting to a
    // bus can take its time, and configure is called on the window's thread.
    std::thread starter;
    bool count_only_present = true;
    std::chrono::milliseconds away_after{0};
    std::unique_ptr<PresenceSource> idle;
    std::vector<std::unique_ptr<PresenceSource>> states;
    // Whether a state source saw an idle inhibitor held, when last asked.
    bool inhibited_seen = false;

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

    // Starts what the session offers, outside `mu` (a source may take its
    // time to connect), then installs it; logs what serves once.
    void start_sources(const std::weak_ptr<State>& self, std::chrono::milliseconds first) {
        auto on_change = [self] {
            if (auto state = self.lock()) state->notify();
        };
        // Only a state source's change can be a change of inhibitors, so the
        // idle source is never re-armed from its own thread.
        auto on_state_change = [self] {
            if (auto state = self.lock()) {
                state->follow_inhibitors();
                state->notify();
            }
        };
        std::unique_ptr<PresenceSource> found_idle;
        std::vector<std::unique_ptr<PresenceSource>> found_states;
        for (std::string_view name : options.idle_order) {
            auto source = options.make(name);
            if (!source) continue;
            if (source->start(first, on_change) == SourceProblem::None) {
                found_idle = std::move(source);
                break;
            }
            source->stop();
        }
        for (std::string_view name : options.state_names) {
            auto source = options.make(name);
            if (!source) continue;
            if (source->start(first, on_state_change) == SourceProblem::None) {
                found_states.push_back(std::move(source));
            } else {
                source->stop();
            }
        }
        std::string names;
        {
            std::lock_guard lock(mu);
            idle = std::move(found_idle);
            states = std::move(found_states);
            // The user may have chosen another threshold meanwhile.
            if (idle && away_after != first) idle->set_away_after(away_after);
            inhibited_seen = any_inhibited();
            names = joined_names();
        }
        if (names.empty()) {
            log::get("presence")
                ->info(
                    "[presence] nothing in this session tells whether you are at the computer; "
                    "time away is counted");
        } else {
            log::get("presence")->info("[presence] telling presence through {}", names);
        }
        notify();
    }

    // An idle inhibitor a state source sees came or went: the idle source
    // watches anew from now, present while it holds and counting from its
    // release, as a compositor counts for the inhibitors it knows. Without
    // it, a compositor that stops its timers for an inhibitor that comes
    // after it said idle tells of no input until it goes, and a blind source
    // says idle the moment it goes.
    void follow_inhibitors() {
        std::lock_guard lock(mu);
        bool inhibited = any_inhibited();
        if (inhibited == inhibited_seen) return;
        inhibited_seen = inhibited;
        if (idle && idle->problem() == SourceProblem::None) idle->set_away_after(away_after);
    }

    // Under `mu`.
    bool any_inhibited() const {
        for (const auto& source : states) {
            if (source->problem() == SourceProblem::None && source->idle_inhibited()) return true;
        }
        return false;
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
    if (state_->starter.joinable()) state_->starter.join();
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
    bool start = false;
    {
        std::lock_guard lock(state_->mu);
        bool threshold_changed = away_after != state_->away_after;
        state_->count_only_present = count_only_present;
        state_->away_after = away_after;
        if (count_only_present && !state_->started) {
            state_->started = start = true;
        } else if (threshold_changed && state_->idle) {
            state_->idle->set_away_after(away_after);
        }
    }
    if (start) {
        std::weak_ptr<State> self = state_;
        auto start_sources = [state = state_.get(), self, away_after] {
            state->start_sources(self, away_after);
        };
        if (!state_->options.start_on_thread) {
            start_sources();
        } else if (auto thread = spawn_named_thread("quorvel-presence", start_sources)) {
            // Joined by the destructor, the one other user of `starter`.
            state_->starter = std::move(*thread);
        } else {
            // Slower here, on the caller's thread, but the sources still start.
            log::get("presence")->warn("[presence] {}", thread.error().message());
            start_sources();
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
        .start_on_thread = true,
    });
}

}  // namespace quorvel::platform
