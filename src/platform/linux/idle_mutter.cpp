// GNOME's idle monitor on the session bus (Mutter's, on X11 and Wayland
// alike): a watch that fires after the away threshold without input, then a
// one-shot watch that fires at the next input.
#include <optional>
#include <utility>

#include "platform/linux/bus_presence.h"
#include "platform/linux/presence_sources.h"

namespace quorvel::platform {
namespace {

constexpr const char* kMutter = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kCorePath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kIdleMonitor = "org.gnome.Mutter.IdleMonitor";

class MutterIdleSource final : public BusPresenceSource {
  public:
    explicit MutterIdleSource(EnvLookup env) : env_(std::move(env)) {}
    ~MutterIdleSource() override { stop(); }

    std::string_view name() const override { return "mutter_idle"; }
    bool tells_idle() const override { return true; }

    Absence absence() const override {
        std::lock_guard lock(state_mu_);
        return absence_;
    }

    // Present at once; the watches follow on the bus thread.
    void set_away_after(std::chrono::milliseconds away_after) override {
        bool was_idle = false;
        {
            std::lock_guard lock(state_mu_);
            away_after_ = away_after;
            was_idle = absence_ != Absence::None;
            absence_ = Absence::None;
        }
        post([this, was_idle] {
            rewatch();
            // Unless the new watch already told of idleness again.
            if (was_idle && absence() == Absence::None) notify();
        });
    }

  private:
    std::optional<std::string> bus_address() const override { return session_bus_address(env_); }

    SourceProblem follow_peer(std::chrono::milliseconds away_after) override {
        {
            std::lock_guard lock(state_mu_);
            away_after_ = away_after;
        }
        watch_owner(kMutter, [this](std::string_view old_owner, std::string_view) {
            if (!old_owner.empty()) lose("Mutter's idle monitor left the bus");
        });
        subscribe(kMutter, kIdleMonitor, "WatchFired", kCorePath, nullptr,
                  [this](GVariant* params) {
                      if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(u)"))) return;
                      guint32 id = 0;
                      g_variant_get(params, "(u)", &id);
                      on_fired(id);
                  });
        return watch_idle() ? SourceProblem::None : SourceProblem::NotOffered;
    }

    void unfollow_peer() override {
        remove_watch(idle_watch_);
        remove_watch(active_watch_);
    }

    void forget() override {
        idle_watch_ = active_watch_ = 0;
        std::lock_guard lock(state_mu_);
        absence_ = Absence::None;
    }

    std::chrono::milliseconds away_after() const {
        std::lock_guard lock(state_mu_);
        return away_after_;
    }

    std::optional<guint64> idle_time() {
        auto reply =
            bus_call(connection(), kMutter, kCorePath, kIdleMonitor, "GetIdletime", nullptr, "(t)");
        if (!reply) return std::nullopt;
        guint64 ms = 0;
        g_variant_get(reply.get(), "(t)", &ms);
        return ms;
    }

    std::optional<guint32> add_watch(const char* method, GVariant* args) {
        auto reply = bus_call(connection(), kMutter, kCorePath, kIdleMonitor, method, args, "(u)");
        if (!reply) return std::nullopt;
        guint32 id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        return id;
    }

    void remove_watch(guint32& id) {
        if (id == 0) return;
        bus_call(connection(), kMutter, kCorePath, kIdleMonitor, "RemoveWatch",
                 g_variant_new("(u)", id), nullptr);
        id = 0;
    }

    // The watch for the threshold; false when Mutter refuses it.
    bool watch_idle() {
        auto threshold = away_after();
        auto id = add_watch("AddIdleWatch",
                            g_variant_new("(t)", static_cast<guint64>(threshold.count())));
        if (!id) return false;
        idle_watch_ = *id;
        // Idle that long already: said now rather than left to the watch.
        auto idle = idle_time();
        if (idle && *idle >= static_cast<guint64>(threshold.count())) enter_idle();
        return true;
    }

    // A new threshold: the old watches go, and the state starts from present.
    void rewatch() {
        remove_watch(idle_watch_);
        remove_watch(active_watch_);
        // An old watch may have fired since set_away_after said present.
        set(Absence::None);
        if (!watch_idle()) lose("Mutter's idle monitor refused a watch");
    }

    void on_fired(guint32 id) {
        if (id == 0) return;
        if (id == idle_watch_) {
            enter_idle();
        } else if (id == active_watch_) {
            // Mutter ends a user-active watch once it fires.
            active_watch_ = 0;
            set(Absence::None);
        }
    }

    void enter_idle() {
        if (active_watch_ != 0) return;  // idle already, waiting for input
        auto id = add_watch("AddUserActiveWatch", nullptr);
        if (!id) return lose("Mutter's idle monitor refused a watch");
        active_watch_ = *id;
        set(Absence::Idle);
        // Input between the idle watch firing and ours being added would
        // never fire it: the idle time tells.
        auto idle = idle_time();
        if (idle && *idle < static_cast<guint64>(away_after().count())) {
            remove_watch(active_watch_);
            set(Absence::None);
        }
    }

    void set(Absence now) {
        {
            std::lock_guard lock(state_mu_);
            if (absence_ == now) return;
            absence_ = now;
        }
        notify();
    }

    EnvLookup env_;
    // Bus thread.
    guint32 idle_watch_ = 0;
    guint32 active_watch_ = 0;
    // Under state_mu_.
    std::chrono::milliseconds away_after_{0};
    Absence absence_ = Absence::None;
};

}  // namespace

std::unique_ptr<PresenceSource> make_mutter_idle_source(EnvLookup env) {
    return std::make_unique<MutterIdleSource>(std::move(env));
}

}  // namespace quorvel::platform
