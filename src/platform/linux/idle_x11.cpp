// The time since the last input as the X server counts it, through its
// MIT-SCREEN-SAVER extension. The server sends nothing when the threshold
// passes, so a thread of ours asks when it could first have passed, and
// while the user is away asks about once a second whether input came back.
#include <poll.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/linux/presence_source_base.h"
#include "platform/linux/presence_sources.h"
#include "platform/wake_event.h"

namespace quorvel::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// While away, how soon input is seen again.
constexpr milliseconds kAwayCheck{1000};
// Past the moment the threshold is due: the server's count and ours may
// disagree by a tick, and an early ask would only ask again.
constexpr milliseconds kDueMargin{5};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

bool wayland_session(const EnvLookup& env) {
    // Under XWayland the X server sees only X11 programs' input: a user
    // typing into a native Wayland window would seem away.
    auto type = env("XDG_SESSION_TYPE");
    auto display = env("WAYLAND_DISPLAY");
    return (type && *type == "wayland") || (display && !display->empty());
}

class X11ScreensaverSource final : public PresenceSourceBase {
  public:
    explicit X11ScreensaverSource(EnvLookup env)
        : PresenceSourceBase(FollowOn::OwnThread), env_(std::move(env)) {}
    ~X11ScreensaverSource() override { stop(); }

    std::string_view name() const override { return "x11_screensaver"; }
    bool tells_idle() const override { return true; }

    void set_away_after(milliseconds away_after) override {
        {
            std::lock_guard lock(mu_);
            away_after_ = away_after;
            // Counted from now, as a compositor counts a new notification.
            counted_from_ = Clock::now();
            absence_ = Absence::None;
        }
        wake_.signal();
    }

    Absence absence() const override {
        std::lock_guard lock(mu_);
        return absence_;
    }

  private:
    static constexpr const char* kBroke = "the connection to the X server broke";

    SourceProblem open(milliseconds away_after) override {
        if (wayland_session(env_) || !wake_.valid()) return SourceProblem::NotOffered;
        auto display = env_("DISPLAY");
        if (!display || display->empty()) return SourceProblem::NotOffered;
        int screen_number = 0;
        conn_ = xcb_connect(display->c_str(), &screen_number);
        if (xcb_connection_has_error(conn_) != 0) return SourceProblem::NotOffered;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
        if (it.rem == 0) return SourceProblem::NotOffered;
        root_ = it.data->root;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_screensaver_id);
        if (ext == nullptr || ext->present == 0 || !idle_time()) return SourceProblem::NotOffered;
        std::lock_guard lock(mu_);
        away_after_ = away_after;
        counted_from_ = Clock::now();
        absence_ = Absence::None;
        return SourceProblem::None;
    }

    void close() override {
        if (conn_ != nullptr) xcb_disconnect(conn_);
        conn_ = nullptr;
    }

    void forget() override {
        std::lock_guard lock(mu_);
        absence_ = Absence::None;
    }

    // The server's time since the last keyboard or pointer input; none once
    // the connection broke.
    std::optional<milliseconds> idle_time() {
        auto cookie = xcb_screensaver_query_info(conn_, root_);
        std::unique_ptr<xcb_screensaver_query_info_reply_t, FreeDeleter> reply(
            xcb_screensaver_query_info_reply(conn_, cookie, nullptr));
        if (!reply) return std::nullopt;
        return milliseconds(reply->ms_since_user_input);
    }

    void follow() override {
        Absence told = Absence::None;
        for (;;) {
            auto since_input = idle_time();
            if (!since_input) return lose(kBroke);
            milliseconds wait{};
            Absence now = Absence::None;
            {
                std::lock_guard lock(mu_);
                auto since_counted =
                    std::chrono::duration_cast<milliseconds>(Clock::now() - counted_from_);
                milliseconds idle = std::min(*since_input, since_counted);
                now = idle >= away_after_ ? Absence::Idle : Absence::None;
                wait = now == Absence::Idle ? kAwayCheck : away_after_ - idle + kDueMargin;
                absence_ = now;
            }
            if (now != told) {
                told = now;
                notify();
            }
            switch (sleep(wait)) {
                case Slept::Stopped:
                    return;
                case Slept::Broken:
                    return lose(kBroke);
                case Slept::Done:
                    break;
            }
        }
    }

    enum class Slept { Done, Stopped, Broken };

    // Sleeps for `wait`, or until woken or stopped.
    Slept sleep(milliseconds wait) {
        pollfd fds[3] = {{xcb_get_file_descriptor(conn_), POLLIN, 0},
                         {wake_.fd(), POLLIN, 0},
                         {stop_fd(), POLLIN, 0}};
        int n = ::poll(fds, 3, static_cast<int>(std::clamp<int64_t>(wait.count(), 1, 1 << 30)));
        if (n < 0 && errno != EINTR) return Slept::Broken;
        if (fds[2].revents != 0) return Slept::Stopped;
        if (fds[1].revents != 0) wake_.clear();
        if (fds[0].revents != 0) {
            // Nothing is asked for, yet the server may send an event; and a
            // closed connection reads as readable.
            while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) std::free(event);
        }
        return xcb_connection_has_error(conn_) == 0 ? Slept::Done : Slept::Broken;
    }

    EnvLookup env_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    WakeEvent wake_;

    mutable std::mutex mu_;
    milliseconds away_after_{0};
    Clock::time_point counted_from_;
    Absence absence_ = Absence::None;
};

}  // namespace

std::unique_ptr<PresenceSource> make_x11_screensaver_source(EnvLookup env) {
    return std::make_unique<X11ScreensaverSource>(std::move(env));
}

}  // namespace quorvel::platform
