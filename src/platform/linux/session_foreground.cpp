#include "platform/linux/session_foreground.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/log.h"
#include "platform/linux/foreground_sources.h"

namespace quorvel::platform {

namespace {

bool is_wayland_session(const EnvLookup& env) {
    auto display = env("WAYLAND_DISPLAY");
    return env("XDG_SESSION_TYPE") == "wayland" || (display && !display->empty());
}

ForegroundStatus status_for(SourceProblem problem) {
    switch (problem) {
        case SourceProblem::NeedsExtension:
            return ForegroundStatus::NeedsGnomeExtension;
        case SourceProblem::ExtensionAtLogIn:
            return ForegroundStatus::GnomeExtensionAtLogIn;
        default:
            return ForegroundStatus::NoWaylandSource;
    }
}

}  // namespace

struct SessionForeground::State {
    explicit State(SessionForegroundOptions o)
        : options(std::move(o)), wayland(is_wayland_session(options.env)), x11_possible([this] {
              auto display = options.env("DISPLAY");
              return display && !display->empty();
          }()) {}

    SessionForegroundOptions options;
    // The session's kind, read once: a process's environment does not change.
    const bool wayland;
    const bool x11_possible;

    std::mutex mu;  // guards the sources, the probe time and what a source offered to tell
    // The session's own source; in an X11 session, the X11 source itself.
    std::shared_ptr<ForegroundSource> active;
    int active_index = -1;  // into options.order
    // In a Wayland session, X11 beside it: the last resort for XWayland windows.
    std::shared_ptr<ForegroundSource> x11;
    std::optional<std::chrono::steady_clock::time_point> probed;
    // What a source that did not start offered to tell the user.
    std::optional<SourceProblem> told;

    // Read without the lock by status() and source_name().
    std::atomic<ForegroundStatus> status{ForegroundStatus::Measuring};
    std::atomic<int> source_index{-1};  // the source that reads; -1: none

    // Started and not broken: it serves, or waits for a part of the desktop
    // (GNOME Shell's extension) and serves the moment it comes.
    static bool alive(const std::shared_ptr<ForegroundSource>& source) {
        if (!source) return false;
        auto problem = source->problem();
        return problem != SourceProblem::Lost && problem != SourceProblem::NotOffered;
    }

    static bool waiting(SourceProblem problem) {
        return problem == SourceProblem::NeedsExtension ||
               problem == SourceProblem::ExtensionAtLogIn;
    }

    // Under mu. A source that is alive stays; a session without one is probed
    // again now and then, since an extension, a compositor restart or a
    // display can come later.
    void probe_if_due() {
        // X11 standing in for a Wayland source is not complete: the source may come.
        const bool complete = wayland
                                  ? alive(active) && active != x11 && (alive(x11) || !x11_possible)
                                  : alive(active);
        if (complete) return;
        const auto now = std::chrono::steady_clock::now();
        if (probed && now - *probed < options.reprobe_after) return;
        probed = now;
        probe();
    }

    std::shared_ptr<ForegroundSource> start_source(std::string_view name, SourceProblem& problem) {
        std::shared_ptr<ForegroundSource> source = options.make ? options.make(name) : nullptr;
        if (!source) {
            problem = SourceProblem::NotOffered;
            return nullptr;
        }
        problem = source->start([] {});
        if (problem == SourceProblem::None) return source;
        source->stop();
        return nullptr;
    }

    void probe() {
        if (active && active == x11) {
            active.reset();
            active_index = -1;
        }
        if (active && !alive(active)) {
            log::get("app_monitor")
                ->warn("the window in front can no longer be read through {}; looking again",
                       active->name());
            active->stop();
            active.reset();
            active_index = -1;
        }
        if (x11 && !alive(x11)) {
            x11->stop();
            x11.reset();
        }
        told.reset();
        for (size_t i = 0; i < options.order.size(); ++i) {
            std::string_view name = options.order[i];
            const bool is_x11 = name == "x11";
            if (is_x11) {
                if (x11 || (active && !wayland)) continue;
            } else {
                // X11 windows only in an X11 session; a Wayland source once found stays.
                if (!wayland || active) continue;
            }
            SourceProblem problem = SourceProblem::NotOffered;
            auto source = start_source(name, problem);
            if (!source) {
                if (waiting(problem)) told = problem;
                continue;
            }
            if (is_x11 && wayland) {
                x11 = std::move(source);
            } else {
                active = std::move(source);
                active_index = static_cast<int>(i);
            }
        }
        // In a Wayland session without a source of its own, X11 serves the
        // XWayland windows, and the status says what the rest needs.
        if (wayland && !active && x11) {
            active = x11;
            active_index = index_of("x11");
        }
    }

    // Under mu: the source that reads the window in front now (null: none),
    // with the status and the source's name brought up to date. A Wayland
    // source that waits for its extension leaves X11 to stand in.
    std::shared_ptr<ForegroundSource> settle() {
        std::shared_ptr<ForegroundSource> reading = active;
        int reading_index = active_index;
        ForegroundStatus now;
        if (!wayland) {
            now = active ? ForegroundStatus::Measuring : ForegroundStatus::NoDisplay;
        } else if (active && active != x11) {
            SourceProblem problem = active->problem();
            now = waiting(problem) ? status_for(problem) : ForegroundStatus::Measuring;
            if (problem != SourceProblem::None) {
                reading = x11;
                reading_index = x11 ? index_of("x11") : -1;
            }
        } else {
            now = told ? status_for(*told) : ForegroundStatus::NoWaylandSource;
        }
        const int before = source_index.exchange(reading_index);
        const ForegroundStatus was = status.exchange(now);
        if (reading_index != before || now != was) {
            auto logger = log::get("app_monitor");
            if (reading_index >= 0 && reading_index != before) {
                logger->info("the window in front is read through {}", name_of(reading_index));
            }
            if (auto message = foreground_status_message(now)) logger->warn("{}", *message);
        }
        return reading;
    }

    int index_of(std::string_view name) const {
        for (size_t i = 0; i < options.order.size(); ++i) {
            if (options.order[i] == name) return static_cast<int>(i);
        }
        return -1;
    }

    std::string name_of(int index) const {
        return index < 0 ? std::string() : std::string(options.order[static_cast<size_t>(index)]);
    }
};

SessionForeground::SessionForeground(SessionForegroundOptions options)
    : state_(std::make_shared<State>(std::move(options))) {}

SessionForeground::~SessionForeground() {
    std::lock_guard lock(state_->mu);
    if (state_->active) state_->active->stop();
    if (state_->x11 && state_->x11 != state_->active) state_->x11->stop();
}

std::optional<ForegroundSample> SessionForeground::sample() {
    std::shared_ptr<ForegroundSource> reading;
    std::shared_ptr<ForegroundSource> x11;
    {
        std::lock_guard lock(state_->mu);
        state_->probe_if_due();
        reading = state_->settle();
        x11 = state_->x11;
    }
    if (!reading) return std::nullopt;
    if (reading != x11 && x11 && reading->front_is_unreadable()) return x11->current();
    return reading->current();
}

ForegroundStatus SessionForeground::status() const {
    return state_->status.load();
}

std::string_view SessionForeground::source_name() const {
    int index = state_->source_index.load();
    return index < 0 ? std::string_view() : state_->options.order[static_cast<size_t>(index)];
}

std::optional<uint32_t> SessionForeground::close_windows_of(uint32_t pid) {
    std::shared_ptr<ForegroundSource> active;
    std::shared_ptr<ForegroundSource> x11;
    {
        std::lock_guard lock(state_->mu);
        active = state_->active;
        x11 = state_->x11;
    }
    // The compositor's own close first; X11 for the XWayland windows a
    // Wayland source cannot reach.
    std::optional<uint32_t> asked = active ? active->close_windows_of(pid) : std::nullopt;
    if ((!asked || *asked == 0) && x11 && x11 != active) {
        if (auto n = x11->close_windows_of(pid)) asked = n;
    }
    return asked;
}

std::shared_ptr<SessionForeground> make_session_foreground(EnvLookup env) {
    SessionForegroundOptions options;
    options.order = foreground_source_names();
    options.make = [env](std::string_view name) { return make_foreground_source(name, env); };
    options.env = std::move(env);
    return std::make_shared<SessionForeground>(std::move(options));
}

}  // namespace quorvel::platform
