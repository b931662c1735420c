// The idle timers of Wayland compositors: ext-idle-notify, and KDE's idle
// protocol (KWin offers both; sway 1.7 only KDE's). The compositor counts the
// time without input on the seat and tells when it passes the threshold and
// when input comes back; both kinds pause while a client holds an idle
// inhibitor. Each source has a connection of its own, followed on a thread.
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/log.h"
#include "common/unique_fd.h"
#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "platform/linux/presence_sources.h"
#include "platform/linux/wayland_connection.h"
#include "platform/wake_event.h"

namespace quorvel::platform {

namespace {

// The protocols take the threshold as whole milliseconds in 32 bits.
uint32_t timeout_ms(std::chrono::milliseconds away_after) {
    return static_cast<uint32_t>(
        std::clamp<int64_t>(away_after.count(), 1, std::numeric_limits<uint32_t>::max()));
}

class WaylandIdleSource;

// What differs between the two protocols: the global, and how a notification
// of the threshold passing is asked for. Its events go to the source's on_idle.
class IdleProtocol {
  public:
    virtual ~IdleProtocol() = default;
    virtual std::string_view source_name() const = 0;
    virtual const wl_interface& global() const = 0;
    virtual void bind(wl_registry* registry, uint32_t name) = 0;
    // Asks to hear when `seat` has had no input for `timeout` ms, and again when it has.
    virtual void watch(wl_seat* seat, uint32_t timeout, WaylandIdleSource* source) = 0;
    // Drops the notification; its events still queued are dropped with it.
    virtual void unwatch() = 0;
    virtual void unbind() = 0;
};

class WaylandIdleSource final : public PresenceSource {
  public:
    WaylandIdleSource(EnvLookup env, std::unique_ptr<IdleProtocol> protocol)
        : env_(std::move(env)), protocol_(std::move(protocol)) {}
    ~WaylandIdleSource() override { stop(); }

    std::string_view name() const override { return protocol_->source_name(); }
    bool tells_idle() const override { return true; }
    bool idle_respects_inhibitors() const override { return true; }

    SourceProblem start(std::chrono::milliseconds away_after,
                        std::function<void()> changed) override {
        if (display_ != nullptr) return SourceProblem::None;
        UniqueFd fd = connect_wayland(env_);
        if (!fd.valid() || !wake_.valid()) return SourceProblem::NotOffered;
        // The display owns the descriptor from here on, even when it fails.
        display_ = wl_display_connect_to_fd(fd.release());
        if (display_ == nullptr) return SourceProblem::NotOffered;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        if (!bounded_roundtrip(display_) || global_name_ == 0 || seat_name_ == 0) {
            teardown();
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
        protocol_->watch(seat_, timeout_ms(away_after), this);
        // A compositor that refuses the request answers with a protocol error.
        if (!bounded_roundtrip(display_)) {
            teardown();
            return SourceProblem::NotOffered;
        }
        changed_ = std::move(changed);
        thread_ = std::thread([this] { run(); });
        return SourceProblem::None;
    }

    void stop() override {
        if (thread_.joinable()) {
            stopping_ = true;
            wake_.signal();
            thread_.join();
        }
        teardown();
    }

    void set_away_after(std::chrono::milliseconds away_after) override {
        {
            std::lock_guard lock(mu_);
            away_after_ = away_after;
            if (!thread_.joinable() || lost_) return;
            // Present until the new notification says otherwise; what the old
            // one still sends is not heard.
            rewatch_ = true;
            absence_ = Absence::None;
        }
        wake_.signal();
    }

    SourceProblem problem() const override {
        return lost_ ? SourceProblem::Lost : SourceProblem::None;
    }

    Absence absence() const override {
        std::lock_guard lock(mu_);
        return absence_;
    }

    // From the display thread, for the notification's events.
    void on_idle(bool idle) {
        {
            std::lock_guard lock(mu_);
            if (rewatch_) return;
            Absence now = idle ? Absence::Idle : Absence::None;
            if (now == absence_) return;
            absence_ = now;
        }
        if (changed_) changed_();
    }

  private:
    void run() {
        try {
            follow();
        } catch (const std::exception& e) {
            log::get("presence")->error("{}: {}", name(), e.what());
            lose();
        }
    }

    void follow() {
        const int fd = wl_display_get_fd(display_);
        while (!stopping_) {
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
            pollfd fds[2] = {{fd, static_cast<short>(POLLIN | out), 0}, {wake_.fd(), POLLIN, 0}};
            int n = ::poll(fds, 2, -1);
            if (n < 0 || (fds[0].revents & POLLIN) == 0) {
                wl_display_cancel_read(display_);
                if (n < 0 && errno != EINTR) return lose("poll failed");
                if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return lose("the socket closed");
            } else if (wl_display_read_events(display_) < 0) {
                return lose("the socket closed");
            }
            if (wl_display_dispatch_pending(display_) < 0) return lose("a protocol error");
            if (fds[1].revents != 0) {
                wake_.clear();
                rewatch_if_asked();
            }
        }
    }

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
        protocol_->unwatch();
        protocol_->watch(seat_, timeout, this);
        if (changed_) changed_();
    }

    void lose(const char* why = "an error") {
        log::get("presence")->info("{}: {}", name(), why);
        {
            std::lock_guard lock(mu_);
            absence_ = Absence::None;
        }
        lost_ = true;
        if (changed_) changed_();
    }

    // Destroys the client side's objects; the display thread is not running.
    void teardown() {
        if (display_ == nullptr) return;
        protocol_->unwatch();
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
    std::function<void()> changed_;
    WakeEvent wake_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> lost_{false};

    mutable std::mutex mu_;
    std::chrono::milliseconds away_after_{0};
    bool rewatch_ = false;  // a new threshold waits for the display thread
    Absence absence_ = Absence::None;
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

    void watch(wl_seat* seat, uint32_t timeout, WaylandIdleSource* source) override {
        // The kind that honours idle inhibitors (a later version adds one that does not).
        notification_ = ext_idle_notifier_v1_get_idle_notification(notifier_, timeout, seat);
        ext_idle_notification_v1_add_listener(notification_, &kListener, source);
    }

    void unwatch() override {
        if (notification_ != nullptr) ext_idle_notification_v1_destroy(notification_);
        notification_ = nullptr;
    }

    void unbind() override {
        if (notifier_ != nullptr) ext_idle_notifier_v1_destroy(notifier_);
        notifier_ = nullptr;
    }

  private:
    static constexpr ext_idle_notification_v1_listener kListener = {
        .idled =
            [](void* data, ext_idle_notification_v1*) {
                static_cast<WaylandIdleSource*>(data)->on_idle(true);
            },
        .resumed =
            [](void* data, ext_idle_notification_v1*) {
                static_cast<WaylandIdleSource*>(data)->on_idle(false);
            },
    };

    ext_idle_notifier_v1* notifier_ = nullptr;
    ext_idle_notification_v1* notification_ = nullptr;
};

class KdeIdle final : public IdleProtocol {
  public:
    std::string_view source_name() const override { return "kde_idle"; }
    const wl_interface& global() const override { return org_kde_kwin_idle_interface; }

    void bind(wl_registry* registry, uint32_t name) override {
        idle_ = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }

    void watch(wl_seat* seat, uint32_t timeout, WaylandIdleSource* source) override {
        timeout_ = org_kde_kwin_idle_get_idle_timeout(idle_, seat, timeout);
        org_kde_kwin_idle_timeout_add_listener(timeout_, &kListener, source);
    }

    void unwatch() override {
        if (timeout_ != nullptr) org_kde_kwin_idle_timeout_release(timeout_);
        timeout_ = nullptr;
    }

    void unbind() override {
        // The global has no destructor request: only our side goes.
        if (idle_ != nullptr) org_kde_kwin_idle_destroy(idle_);
        idle_ = nullptr;
    }

  private:
    static constexpr org_kde_kwin_idle_timeout_listener kListener = {
        .idle =
            [](void* data, org_kde_kwin_idle_timeout*) {
                static_cast<WaylandIdleSource*>(data)->on_idle(true);
            },
        .resumed =
            [](void* data, org_kde_kwin_idle_timeout*) {
                static_cast<WaylandIdleSource*>(data)->on_idle(false);
            },
    };

    org_kde_kwin_idle* idle_ = nullptr;
    org_kde_kwin_idle_timeout* timeout_ = nullptr;
};

}  // namespace

std::unique_ptr<PresenceSource> make_ext_idle_notify_source(EnvLookup env) {
    return std::make_unique<WaylandIdleSource>(std::move(env), std::make_unique<ExtIdleNotify>());
}

std::unique_ptr<PresenceSource> make_kde_idle_source(EnvLookup env) {
    return std::make_unique<WaylandIdleSource>(std::move(env), std::make_unique<KdeIdle>());
}

}  // namespace quorvel::platform
