// The session's screen saver on the session bus (GNOME Shell's screen shield,
// the freedesktop interface KDE and others offer) for a locked screen, and
// GNOME's session manager for the idle inhibitors held. Each name is followed
// while it is on the bus; one that leaves takes its part with it, one that
// comes (back) is read again.
#include <array>
#include <optional>
#include <utility>

#include "platform/linux/bus_presence.h"
#include "platform/linux/presence_sources.h"

namespace quorvel::platform {
namespace {

struct Saver {
    const char* name;
    const char* interface;
    std::array<const char*, 2> paths;  // tried in order; null: none more
};

// GNOME Shell's own name for its shield comes first: org.gnome.ScreenSaver is
// a helper started on demand that forwards to it, often not running at all.
constexpr std::array<Saver, 3> kSavers{{
    {"org.gnome.Shell.ScreenShield", "org.gnome.ScreenSaver", {"/org/gnome/ScreenSaver", nullptr}},
    {"org.gnome.ScreenSaver", "org.gnome.ScreenSaver", {"/org/gnome/ScreenSaver", nullptr}},
    {"org.freedesktop.ScreenSaver",
     "org.freedesktop.ScreenSaver",
     {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}},
}};

constexpr const char* kSessionManager = "org.gnome.SessionManager";
constexpr const char* kSessionManagerPath = "/org/gnome/SessionManager";
constexpr guint32 kInhibitIdle = 8;

class ScreenSaverSource final : public BusPresenceSource {
  public:
    explicit ScreenSaverSource(EnvLookup env) : env_(std::move(env)) {}
    ~ScreenSaverSource() override { stop(); }

    std::string_view name() const override { return "screensaver"; }
    bool tells_idle() const override { return false; }
    void set_away_after(std::chrono::milliseconds) override {}

    Absence absence() const override {
        std::lock_guard lock(state_mu_);
        for (bool active : state_.active) {
            if (active) return Absence::Locked;
        }
        return Absence::None;
    }

    bool idle_inhibited() const override {
        std::lock_guard lock(state_mu_);
        return state_.idle_inhibited;
    }

  private:
    struct State {
        std::array<bool, kSavers.size()> active{};
        bool idle_inhibited = false;
    };

    std::optional<std::string> bus_address() const override { return session_bus_address(env_); }

    SourceProblem follow_peer(std::chrono::milliseconds) override {
        for (size_t i = 0; i < kSavers.size(); ++i) {
            const Saver& saver = kSavers[i];
            watch_owner(saver.name, [this, i](std::string_view, std::string_view new_owner) {
                owned_[i] = !new_owner.empty();
                bool active = owned_[i] && read_active(kSavers[i]);
                update([&](State& s) { s.active[i] = active; });
                lose_if_alone();
            });
            // On any of its paths.
            subscribe(saver.name, saver.interface, "ActiveChanged", nullptr, nullptr,
                      [this, i](GVariant* params) {
                          if (!owned_[i] || !g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) {
                              return;
                          }
                          gboolean active = FALSE;
                          g_variant_get(params, "(b)", &active);
                          update([&](State& s) { s.active[i] = active != FALSE; });
                      });
        }
        watch_owner(kSessionManager, [this](std::string_view, std::string_view new_owner) {
            manager_owned_ = !new_owner.empty();
            bool inhibited = manager_owned_ && read_idle_inhibited();
            update([&](State& s) { s.idle_inhibited = inhibited; });
            lose_if_alone();
        });
        subscribe(kSessionManager, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                  kSessionManagerPath, kSessionManager,
                  [this](GVariant* params) { on_manager_properties(params); });
        // A session manager without the property tells of its inhibitors this way only.
        for (const char* signal : {"InhibitorAdded", "InhibitorRemoved"}) {
            subscribe(kSessionManager, kSessionManager, signal, kSessionManagerPath, nullptr,
                      [this](GVariant*) {
                          bool inhibited = manager_owned_ && read_idle_inhibited();
                          update([&](State& s) { s.idle_inhibited = inhibited; });
                      });
        }

        // Subscribed first: a change from here on is seen after this reading.
        State first;
        for (size_t i = 0; i < kSavers.size(); ++i) {
            owned_[i] = bus_name_owner(connection(), kSavers[i].name).has_value();
            first.active[i] = owned_[i] && read_active(kSavers[i]);
        }
        manager_owned_ = bus_name_owner(connection(), kSessionManager).has_value();
        first.idle_inhibited = manager_owned_ && read_idle_inhibited();
        if (!any_owned()) return SourceProblem::NotOffered;
        std::lock_guard lock(state_mu_);
        state_ = first;
        return SourceProblem::None;
    }

    void forget() override {
        owned_ = {};
        manager_owned_ = false;
        std::lock_guard lock(state_mu_);
        state_ = State{};
    }

    // False also for a name that answers no GetActive (GNOME's proxy that
    // only takes inhibitors under the freedesktop name).
    bool read_active(const Saver& saver) {
        for (const char* path : saver.paths) {
            if (path == nullptr) break;
            auto reply = bus_call(connection(), saver.name, path, saver.interface, "GetActive",
                                  nullptr, "(b)");
            if (!reply) continue;
            gboolean active = FALSE;
            g_variant_get(reply.get(), "(b)", &active);
            return active != FALSE;
        }
        return false;
    }

    bool read_idle_inhibited() {
        auto actions = bus_property(connection(), kSessionManager, kSessionManagerPath,
                                    kSessionManager, "InhibitedActions");
        if (actions && g_variant_is_of_type(actions.get(), G_VARIANT_TYPE_UINT32)) {
            return (g_variant_get_uint32(actions.get()) & kInhibitIdle) != 0;
        }
        auto reply = bus_call(connection(), kSessionManager, kSessionManagerPath, kSessionManager,
                              "IsInhibited", g_variant_new("(u)", kInhibitIdle), "(b)");
        gboolean inhibited = FALSE;
        if (reply) g_variant_get(reply.get(), "(b)", &inhibited);
        return inhibited != FALSE;
    }

    void on_manager_properties(GVariant* params) {
        if (!manager_owned_ || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        GVariant* changed = nullptr;
        const char** invalidated = nullptr;
        g_variant_get(params, "(&s@a{sv}^a&s)", nullptr, &changed, &invalidated);
        std::optional<bool> inhibited;
        if (GVariant* actions =
                g_variant_lookup_value(changed, "InhibitedActions", G_VARIANT_TYPE_UINT32)) {
            inhibited = (g_variant_get_uint32(actions) & kInhibitIdle) != 0;
            g_variant_unref(actions);
        } else {
            for (const char** name = invalidated; *name != nullptr; ++name) {
                if (std::string_view(*name) == "InhibitedActions")
                    inhibited = read_idle_inhibited();
            }
        }
        g_free(invalidated);
        g_variant_unref(changed);
        if (inhibited) update([&](State& s) { s.idle_inhibited = *inhibited; });
    }

    bool any_owned() const {
        for (bool owned : owned_) {
            if (owned) return true;
        }
        return manager_owned_;
    }

    void lose_if_alone() {
        if (!any_owned()) lose("no screen saver or session manager is left on the bus");
    }

    // Applies `edit` and tells of it when what this source says changed.
    template <typename Edit>
    void update(Edit edit) {
        Absence before = absence();
        bool inhibited_before = idle_inhibited();
        {
            std::lock_guard lock(state_mu_);
            edit(state_);
        }
        if (absence() != before || idle_inhibited() != inhibited_before) notify();
    }

    EnvLookup env_;
    // Bus thread: which names are on the bus now.
    std::array<bool, kSavers.size()> owned_{};
    bool manager_owned_ = false;
    // Under state_mu_.
    State state_;
};

}  // namespace

std::unique_ptr<PresenceSource> make_screensaver_source(EnvLookup env) {
    return std::make_unique<ScreenSaverSource>(std::move(env));
}

}  // namespace quorvel::platform
