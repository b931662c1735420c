#include "platform/linux/session_foreground.h"

#include <functional>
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

// What the user is told when a Wayland desktop has no source of its own.
constexpr const char* kNoWaylandSource =
    "This Wayland desktop offers no way to see the window in front: only X11 programs are "
    "counted.";

// The program in front as far as the monitor cares: a change of title alone
// is no reason to wake it.
struct FrontKey {
    bool any = false;
    std::string exe_path;
    uint32_t pid = 0;
    bool operator==(const FrontKey&) const = default;
};

FrontKey key_of(const std::optional<ForegroundSample>& front) {
    return front ? FrontKey{true, front->exe_path, front->pid} : FrontKey{};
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
    int active_index = -1;  // into options.sources
    // In a Wayland session, X11 beside it: the last resort for XWayland windows.
    std::shared_ptr<ForegroundSource> x11;
    std::optional<std::chrono::steady_clock::time_point> probed;
    // What a source that did not start offered to tell the user.
    std::optional<std::string> told;

    // Read without mu by status(): a sample may be probing meanwhile.
    mutable std::mutex status_mu;
    ForegroundStatus status;
    int source_index = -1;  // into options.sources, the source that reads; -1: none

    // Called from the sources' threads, never under mu: a source's stop
    // waits for its thread.
    std::mutex listen_mu;
    std::function<void()> listener;

    // Started and not broken: it serves, or waits for a part of the desktop
    // (GNOME Shell's extension) and serves the moment it comes.
    static bool alive(const std::shared_ptr<ForegroundSource>& source) {
        if (!source) return false;
        auto problem = source->problem();
        return problem != SourceProblem::Lost && problem != SourceProblem::NotOffered;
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

    // Starts the source at `index`; null when it does not serve, with what it
    // waits for in `waits_for` when it says.
    std::shared_ptr<ForegroundSource> start_source(size_t index,
                                                   std::optional<std::string>& waits_for) {
        const auto& maker = options.sources[index];
        std::shared_ptr<ForegroundSource> source = maker.make ? maker.make(options.env) : nullptr;
        if (!source) return nullptr;
        if (source->start(on_change_of(*source)) == SourceProblem::None) return source;
        auto state = source->state();
        if (state.problem == SourceProblem::Waiting) waits_for = std::move(state.message);
        source->stop();
        return nullptr;
    }

    // Tells the listener when the program in front of `source` changed. The
    // source calls it from its own thread, and not after its stop returned.
    std::function<void()> on_change_of(ForegroundSource& source) {
        struct Seen {
            std::mutex mu;
            std::optional<FrontKey> key;
        };
        return [this, &source, seen = std::make_shared<Seen>()] {
            FrontKey key = key_of(source.current());
            {
                std::lock_guard lock(seen->mu);
                if (seen->key == key) return;
                seen->key = std::move(key);
            }
            std::lock_guard lock(listen_mu);
            if (listener) listener();
        };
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
        for (size_t i = 0; i < options.sources.size(); ++i) {
            std::string_view name = options.sources[i].name;
            const bool is_x11 = name == "x11";
            if (is_x11) {
                if (x11 || (active && !wayland)) continue;
            } else {
                // X11 windows only in an X11 session; a Wayland source once found stays.
                if (!wayland || active) continue;
            }
            std::optional<std::string> waits_for;
            auto source = start_source(i, waits_for);
            if (!source) {
                if (waits_for) told = std::move(waits_for);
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
    // with the status brought up to date. A Wayland source that waits for a
    // part of the desktop leaves X11 to stand in.
    std::shared_ptr<ForegroundSource> settle() {
        std::shared_ptr<ForegroundSource> reading = active;
        int reading_index = active_index;
        std::optional<std::string> message;
        if (!wayland) {
            if (!active) message = std::string(kNoDisplayMessage);
        } else if (active && active != x11) {
            SourceState state = active->state();
            if (state.problem == SourceProblem::Waiting) message = std::move(state.message);
            if (state.problem != SourceProblem::None) {
                reading = x11;
                reading_index = x11 ? index_of("x11") : -1;
            }
        } else {
            message = told ? *told : kNoWaylandSource;
        }
        ForegroundStatus now{name_of(reading_index), std::move(message)};
        bool changed = false;
        bool reader_changed = false;
        {
            std::lock_guard lock(status_mu);
            reader_changed = reading_index != source_index;
            changed = reader_changed || now != status;
            source_index = reading_index;
            status = now;
        }
        if (changed) {
            auto logger = log::get("app_monitor");
            if (reading_index >= 0 && reader_changed) {
                logger->info("the window in front is read through {}", now.source);
            }
            if (now.message) logger->warn("{}", *now.message);
        }
        return reading;
    }

    int index_of(std::string_view name) const {
        for (size_t i = 0; i < options.sources.size(); ++i) {
            if (options.sources[i].name == name) return static_cast<int>(i);
        }
        return -1;
    }

    std::string name_of(int index) const {
        return index < 0 ? std::string()
                         : std::string(options.sources[static_cast<size_t>(index)].name);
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
    std::lock_guard lock(state_->status_mu);
    return state_->status;
}

void SessionForeground::on_change(std::function<void()> changed) {
    std::lock_guard lock(state_->listen_mu);
    state_->listener = std::move(changed);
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
    options.sources = foreground_sources();
    options.env = std::move(env);
    return std::make_shared<SessionForeground>(std::move(options));
}

}  // namespace quorvel::platform
