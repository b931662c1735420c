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

    std::mutex mu;  // guards the sources and the probe time
    // The serving source; in an X11 session, the X11 source itself.
    std::shared_ptr<ForegroundSource> active;
    // In a Wayland session, X11 beside it: the last resort for XWayland windows.
    std::shared_ptr<ForegroundSource> x11;
    std::optional<std::chrono::steady_clock::time_point> probed;

    // Read without the lock by status() and source_name().
    std::atomic<ForegroundStatus> status{ForegroundStatus::Measuring};
    std::atomic<int> source_index{-1};  // into options.order; -1: none serves

    static bool serving(const std::shared_ptr<ForegroundSource>& source) {
        return source && source->problem() == SourceProblem::None;
    }

    // Under mu. A source that serves keeps serving; a session without one is
    // probed again now and then, since an extension, a compositor restart or
    // a display can come later.
    void probe_if_due() {
        // X11 standing in for a Wayland source is not complete: the source may come.
        const bool complete =
            wayland ? serving(active) && active != x11 && (serving(x11) || !x11_possible)
                    : serving(active);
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
        auto logger = log::get("app_monitor");
        const std::string before = name_of(source_index.load());
        if (active && active == x11) {
            active.reset();
            source_index = -1;
        }
        if (active && !serving(active)) {
            logger->warn("the window in front can no longer be read through {}; looking again",
                         active->name());
            active->stop();
            active.reset();
            source_index = -1;
        }
        if (x11 && !serving(x11)) {
            x11->stop();
            x11.reset();
        }
        std::optional<SourceProblem> told;  // what a source offered to tell the user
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
                if (problem == SourceProblem::NeedsExtension ||
                    problem == SourceProblem::ExtensionAtLogIn) {
                    told = problem;
                }
                continue;
            }
            if (is_x11 && wayland) {
                x11 = std::move(source);
            } else {
                active = std::move(source);
                source_index = static_cast<int>(i);
            }
        }
        // In a Wayland session without a source of its own, X11 serves the
        // XWayland windows, and the status says what the rest needs.
        if (wayland && !active && x11) {
            active = x11;
            source_index = index_of("x11");
        }
        ForegroundStatus now;
        if (wayland && (!active || active == x11)) {
            now = told ? status_for(*told) : ForegroundStatus::NoWaylandSource;
        } else {
            now = active ? ForegroundStatus::Measuring : ForegroundStatus::NoDisplay;
        }
        ForegroundStatus was = status.exchange(now);
        const std::string after = name_of(source_index.load());
        if (after != before || now != was) {
            if (!after.empty()) {
                logger->info("the window in front is read through {}", after);
            }
            if (auto message = foreground_status_message(now)) logger->warn("{}", *message);
        }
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
    std::shared_ptr<ForegroundSource> active;
    std::shared_ptr<ForegroundSource> x11;
    {
        std::lock_guard lock(state_->mu);
        state_->probe_if_due();
        active = state_->active;
        x11 = state_->x11;
    }
    if (!active) return std::nullopt;
    if (active != x11 && x11 && active->front_is_unreadable()) return x11->current();
    return active->current();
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
