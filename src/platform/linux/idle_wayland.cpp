// The idle timers of Wayland compositors: ext-idle-notify, and KDE's idle
// protocol (KWin offers both; sway 1.7 only KDE's). The compositor counts the
// time without input on the seat and tells when it passes the threshold and
// when input comes back; both kinds pause while a client holds an idle
// inhibitor. Each source has a connection of its own, followed on a thread.
//
// An inhibitor that comes after the compositor said idle stops its timers,
// and sway 1.7 and KWin then tell of no input at all until it goes: the user
// would stay away through a whole call. So while idle, the source asks about
// once a second for a second notification of the shortest threshold; one that
// does not fire means the timers are off, and the source watches anew, which
// reads present while the inhibitor holds, as a held inhibitor should.
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "common/unique_fd.h"
#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "platform/linux/presence_source_base.h"
#include "platform/linux/presence_sources.h"
#include "platform/linux/wayland_connection.h"
#include "platform/wake_event.h"

namespace quorvel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The protocols take the threshold as whole milliseconds in 32 bits.
uint32_t timeout_ms(std::chrono::milliseconds away_after) {
    return static_cast<uint32_t>(
        std::clamp<int64_t>(away_after.count(), 1, std::numeric_limits<uint32_t>::max()));
}

// While idle, how often the compositor's timers are checked.
constexpr auto kProbeEvery = std::chrono::seconds(1);
// How long a probe may take to fire once the compositor has had it: a running
// timer of 1 ms fires at once, so only stopped timers (or a compositor stuck
// that long) leave it silent.
constexpr auto kProbeWait = std::chrono::seconds(1);

class WaylandIdleSource;

// Which notification: the one of the user's threshold, or the probe.
enum class Watch { Threshold, Probe };
constexpr size_t slot_of(Watch which) {
    return which == Watch::Probe ? 1 : 0;
}

// What differs between the two protocols: the global, and how a notification
// of the threshold passing is asked for. Its events go to the source's on_idle.
class IdleProtocol {
  public:
    virtual ~IdleProtocol() = default;
    virtual std::string_view source_name() const = 0;
    virtual const wl_interface& global() const = 0;
    virtual void bind(wl_registry* registry, uint32_t name) = 0;
    // Asks to hear when `seat` has had no input for `timeout` ms, and again when it has.
    virtual void watch(Watch which, wl_seat* seat, uint32_t timeout, WaylandIdleSource* source) = 0;
    // Drops the notification; its events still queued are dropped with it.
    virtual void unwatch(Watch which) = 0;
    virtual void unbind() = 0;
};

class WaylandIdleSource final : public PresenceSourceBase {
  public:
    WaylandIdleSource(EnvLookup env, std::unique_ptr<IdleProtocol> protocol)
        : PresenceSourceBase(FollowOn::OwnThread),
          env_(std::move(env)),
          protocol_(std::move(protocol)) {}
    ~WaylandIdleSource() override { stop(); }

    std::string_view name() const override { return protocol_->source_name(); }
    bool tells_idle() const override { return true; }
    bool idle_respects_inhibitors() const override { return true; }

    void set_away_after(std::chrono::milliseconds away_after) override {
        {
            std::lock_guard lock(mu_);
            away_after_ = away_after;
            if (problem() != SourceProblem::None) return;
            // Present until the new notification says otherwise; what the old
            // one still sends is not heard.
            rewatch_ = true;
            absence_ = Absence::None;
        }
        wake_.signal();
    }

    Absence absence() const override {
        std::lock_guard lock(mu_);
        return absence_;
    }

    // From the display thread, for the notifications' events.
    void on_idle(Watch which, bool idle) {
        if (which == Watch::Probe) {
            // The timers run: asked again a little later while still idle.
            if (idle && probe_ != ProbeState::Off) schedule_probe();
            return;
        }
        {
            std::lock_guard lock(mu_);
            if (rewatch_) return;
            Absence now = idle ? Absence::Idle : Absence::None;
            if (now == absence_) return;
            absence_ = now;
        }
        if (idle) {
            schedule_probe();
        } else {
            end_probe();
        }
        notify();
    }

  private:
    SourceProblem open(std::chrono::milliseconds away_after) override {
        UniqueFd fd = connect_wayland(env_);
        if (!fd.valid() || !wake_.valid()) return SourceProblem::NotOffered;
        // The display owns the descriptor from here on, even when it fails.
        display_ = wl_display_connect_to_fd(fd.release());
        if (display_ == nullptr) return SourceProblem::NotOffered;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        if (!bounded_roundtrip(display_) || global_name_ == 0 || seat_name_ == 0) {
            return SourceProblem::NotOffered;
        }
        seat_ =
            static_cast<wl_seat*>(wl_registry_bind(registry_, seat_name_, &wl_seat_interface, 1));
        protocol_->bind(registry_, global_name_);
        {
            std::lock_guard lock(mu_);
            away_after_ = away_after;
            absence_ = Absence::None;
        }
        protocol_->watch(Watch::Threshold, seat_, timeout_ms(away_after), this);
        // A compositor that refuses the request answers with a protocol error.
        if (!bounded_roundtrip(display_)) return SourceProblem::NotOffered;
        return SourceProblem::None;
    }

    void follow() override {
        const int fd = wl_display_get_fd(display_);
        for (;;) {
            while (wl_display_prepare_read(display_) != 0) {
                if (wl_display_dispatch_pending(display_) < 0) return lose("a protocol error");
            }
            short out = 0;
            if (wl_display_flush(display_) < 0) {
                if (errno != EAGAIN) {
                    wl_display_cancel_read(display_);
                    return lose("the connection broke");
                }
                out = POLLOUT;
            }
            pollfd fds[3] = {{fd, static_cast<short>(POLLIN | out), 0},
                             {wake_.fd(), POLLIN, 0},
                             {stop_fd(), POLLIN, 0}};
            int n = ::poll(fds, 3, probe_wait_ms());
            if (n < 0 || (fds[0].revents & POLLIN) == 0) {
                wl_display_cancel_read(display_);
                if (n < 0 && errno != EINTR) return lose("poll failed");
                if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return lose("the socket closed");
            } else if (wl_display_read_events(display_) < 0) {
                return lose("the socket closed");
            }
            if (fds[2].revents != 0) return;
            if (wl_display_dispatch_pending(display_) < 0) return lose("a protocol error");
            if (fds[1].revents != 0) {
                wake_.clear();
                rewatch_if_asked();
            }
            step_probe();
        }
    }

    // The probe: Due until it is sent at probe_at_; Sent until the compositor
    // has seen it (a sync answered); Seen until it fires or probe_at_ passes.
    // Display thread only.
    enum class ProbeState { Off, Due, Sent, Seen };

    void schedule_probe() {
        protocol_->unwatch(Watch::Probe);
        drop_probe_sync();
        probe_ = ProbeState::Due;
        probe_at_ = Clock::now() + kProbeEvery;
    }

    void end_probe() {
        protocol_->unwatch(Watch::Probe);
        drop_probe_sync();
        probe_ = ProbeState::Off;
    }

    void drop_probe_sync() {
        if (probe_sync_ != nullptr) wl_callback_destroy(probe_sync_);
        probe_sync_ = nullptr;
    }

    // Milliseconds until the probe's next step; -1 (no limit) with none due.
    int probe_wait_ms() const {
        if (probe_ != ProbeState::Due && probe_ != ProbeState::Seen) return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(probe_at_ - Clock::now());
        return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
    }

    void step_probe() {
        if (probe_at_ > Clock::now()) return;
        if (probe_ == ProbeState::Due) {
            protocol_->watch(Watch::Probe, seat_, 1, this);
            probe_sync_ = wl_display_sync(display_);
            wl_callback_add_listener(probe_sync_, &kProbeSyncListener, this);
            probe_ = ProbeState::Sent;
        } else if (probe_ == ProbeState::Seen) {
            end_probe();
            timers_stopped();
        }
    }

    void on_probe_seen() {
        probe_sync_ = nullptr;  // the callback is gone once done
        if (probe_ != ProbeState::Sent) return;
        probe_ = ProbeState::Seen;
        probe_at_ = Clock::now() + kProbeWait;
    }

    // The compositor had the probe and stayed silent: its timers are off for
    // an inhibitor, and no input would be told. A new notification starts
    // from present and counts once the inhibitor goes.
    void timers_stopped() {
        uint32_t timeout = 0;
        {
            std::lock_guard lock(mu_);
            if (rewatch_ || absence_ != Absence::Idle) return;
            absence_ = Absence::None;
            timeout = timeout_ms(away_after_);
        }
        protocol_->unwatch(Watch::Threshold);
        protocol_->watch(Watch::Threshold, seat_, timeout, this);
        notify();
    }

    static const wl_callback_listener kProbeSyncListener;

    // A new threshold: the notification is made again, so the compositor's
    // count starts from now.
    void rewatch_if_asked() {
        uint32_t timeout = 0;
        {
            std::lock_guard lock(mu_);
            if (!rewatch_) return;
            rewatch_ = false;
            timeout = timeout_ms(away_after_);
        }
        end_probe();
        protocol_->unwatch(Watch::Threshold);
        protocol_->watch(Watch::Threshold, seat_, timeout, this);
        notify();
    }

    void forget() override {
        std::lock_guard lock(mu_);
        absence_ = Absence::None;
    }

    // Destroys the client side's objects; the display thread is not running.
    void close() override {
        if (display_ == nullptr) return;
        end_probe();
        protocol_->unwatch(Watch::Threshold);
        protocol_->unbind();
        if (seat_ != nullptr) wl_seat_destroy(seat_);
        seat_ = nullptr;
        if (registry_ != nullptr) wl_registry_destroy(registry_);
        registry_ = nullptr;
        wl_display_disconnect(display_);
        display_ = nullptr;
    }

    static const wl_registry_listener kRegistryListener;

    EnvLookup env_;
    std::unique_ptr<IdleProtocol> protocol_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    uint32_t global_name_ = 0;
    uint32_t seat_name_ = 0;
    // New thresholds for the display thread.
    WakeEvent wake_;

    // Display thread (and start, before it runs).
    ProbeState probe_ = ProbeState::Off;
    Clock::time_point probe_at_;
    wl_callback* probe_sync_ = nullptr;

    mutable std::mutex mu_;
    std::chrono::milliseconds away_after_{0};
    bool rewatch_ = false;  // a new threshold waits for the display thread
    Absence absence_ = Absence::None;
};

const wl_callback_listener WaylandIdleSource::kProbeSyncListener = {
    .done =
        [](void* data, wl_callback* callback, uint32_t) {
            wl_callback_destroy(callback);
            static_cast<WaylandIdleSource*>(data)->on_probe_seen();
        },
};

const wl_registry_listener WaylandIdleSource::kRegistryListener = {
    .global =
        [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
            auto* self = static_cast<WaylandIdleSource*>(data);
            if (std::strcmp(interface, self->protocol_->global().name) == 0) {
                self->global_name_ = name;
            } else if (std::strcmp(interface, wl_seat_interface.name) == 0 &&
                       self->seat_name_ == 0) {
                // The first seat: a desktop with several is not this program's case.
                self->seat_name_ = name;
            }
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

class ExtIdleNotify final : public IdleProtocol {
  public:
    std::string_view source_name() const override { return "ext_idle_notify"; }
    const wl_interface& global() const override { return ext_idle_notifier_v1_interface; }

    void bind(wl_registry* registry, uint32_t name) override {
        notifier_ = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    }

    void watch(Watch which, wl_seat* seat, uint32_t timeout, WaylandIdleSource* source) override {
        // The kind that honours idle inhibitors (a later version adds one that does not).
        auto*& notification = notifications_[slot_of(which)];
        notification = ext_idle_notifier_v1_get_idle_notification(notifier_, timeout, seat);
        ext_idle_notification_v1_add_listener(
            notification, which == Watch::Probe ? &kProbeListener : &kListener, source);
    }

    void unwatch(Watch which) override {
        auto*& notification = notifications_[slot_of(which)];
        if (notification != nullptr) ext_idle_notification_v1_destroy(notification);
        notification = nullptr;
    }

    void unbind() override {
        if (notifier_ != nullptr) ext_idle_notifier_v1_destroy(notifier_);
        notifier_ = nullptr;
    }

  private:
    template <Watch which>
    static constexpr ext_idle_notification_v1_listener kListenerOf = {
        .idled =
            [](void* data, ext_idle_notification_v1*) {
                static_cast<WaylandIdleSource*>(data)->on_idle(which, true);
            },
        .resumed =
            [](void* data, ext_idle_notification_v1*) {
                static_cast<WaylandIdleSource*>(data)->on_idle(which, false);
            },
    };
    static constexpr auto& kListener = kListenerOf<Watch::Threshold>;
    static constexpr auto& kProbeListener = kListenerOf<Watch::Probe>;

    ext_idle_notifier_v1* notifier_ = nullptr;
    std::array<ext_idle_notification_v1*, 2> notifications_{};
};

class KdeIdle final : public IdleProtocol {
  public:
    std::string_view source_name() const override { return "kde_idle"; }
    const wl_interface& global() const override { return org_kde_kwin_idle_interface; }

    void bind(wl_registry* registry, uint32_t name) override {
        idle_ = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }

    void watch(Watch which, wl_seat* seat, uint32_t timeout, WaylandIdleSource* source) override {
        auto*& watched = timeouts_[slot_of(which)];
        watched = org_kde_kwin_idle_get_idle_timeout(idle_, seat, timeout);
        org_kde_kwin_idle_timeout_add_listener(
            watched, which == Watch::Probe ? &kProbeListener : &kListener, source);
    }

    void unwatch(Watch which) override {
        auto*& watched = timeouts_[slot_of(which)];
        if (watched != nullptr) org_kde_kwin_idle_timeout_release(watched);
        watched = nullptr;
    }

    void unbind() override {
        // The global has no destructor request: only our side goes.
        if (idle_ != nullptr) org_kde_kwin_idle_destroy(idle_);
        idle_ = nullptr;
    }

  private:
    template <Watch which>
    static constexpr org_kde_kwin_idle_timeout_listener kListenerOf = {
        .idle =
            [](void* data, org_kde_kwin_idle_timeout*) {
                static_cast<WaylandIdleSource*>(data)->on_idle(which, true);
            },
        .resumed =
            [](void* data, org_kde_kwin_idle_timeout*) {
                static_cast<WaylandIdleSource*>(data)->on_idle(which, false);
            },
    };
    static constexpr auto& kListener = kListenerOf<Watch::Threshold>;
    static constexpr auto& kProbeListener = kListenerOf<Watch::Probe>;

    org_kde_kwin_idle* idle_ = nullptr;
    std::array<org_kde_kwin_idle_timeout*, 2> timeouts_{};
};

}  // namespace

std::unique_ptr<PresenceSource> make_ext_idle_notify_source(EnvLookup env) {
    return std::make_unique<WaylandIdleSource>(std::move(env), std::make_unique<ExtIdleNotify>());
}

std::unique_ptr<PresenceSource> make_kde_idle_source(EnvLookup env) {
    return std::make_unique<WaylandIdleSource>(std::move(env), std::make_unique<KdeIdle>());
}

}  // namespace quorvel::platform
