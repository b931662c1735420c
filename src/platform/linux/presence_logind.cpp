// logind on the system bus: this process's session in front or not, its
// lock hint, the machine going to sleep, and the idle inhibitors held.
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/bus_presence.h"
#include "platform/linux/presence_sources.h"

namespace quorvel::platform {
namespace {

// The logind bus name, manager object and interfaces used for every call, property read and
// subscription below.
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// BlockInhibited is a colon-separated list of what is held ("sleep:idle").
bool holds_idle(std::string_view what) {
    // Compares whole fields only, so "idle" matches but "idle-x" does not. Example: "sleep:idle":
    // "sleep" fails, the prefix "sleep:" is dropped, then "idle" matches. An empty string gives
    // false.
    while (!what.empty()) {
        auto end = what.find(':');
        if (what.substr(0, end) == "idle") return true;
        // The last field has no colon; substr with npos took the rest, so nothing is left to look
        // at.
        if (end == std::string_view::npos) break;
        what.remove_prefix(end + 1);
    }
    return false;
}

// nullopt for a missing reply or a value that is not a boolean, so a caller can keep what it had.
std::optional<bool> boolean_of(const BusReply& value) {
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

// Follows logind on the bus thread; state_ is written there and read by absence() and
// idle_inhibited() from other threads, always under state_mu_.
class LogindSource final : public BusPresenceSource {
  public:
    explicit LogindSource(EnvLookup env) : env_(std::move(env)) {}
    ~LogindSource() override { stop(); }

    std::string_view name() const override { return "logind"; }
    // This source reports no idle time of its own, so the away-after setting is ignored.
    bool tells_idle() const override { return false; }
    void set_away_after(std::chrono::milliseconds) override {}

    Absence absence() const override {
        std::lock_guard lock(state_mu_);
        return absence_locked();
    }

    bool idle_inhibited() const override {
        std::lock_guard lock(state_mu_);
        return state_.idle_inhibited;
    }

  private:
    struct State {
        // With these defaults (also after forget) the absence is None and nothing is inhibited.
        bool active = true;
        bool locked = false;
        bool asleep = false;
        bool idle_inhibited = false;
    };

    std::optional<std::string> bus_address() const override { return system_bus_address(env_); }

    // The session this process runs in: the one the environment names, else
    // the one logind files this process under.
    std::optional<std::string> find_session() {
        GDBusConnection* c = connection();
        BusReply reply;
        // An empty XDG_SESSION_ID counts as unset.
        if (auto id = env_("XDG_SESSION_ID"); id && !id->empty()) {
            reply = bus_call(c, kLogind, kManagerPath, kManager, "GetSession",
                             g_variant_new("(s)", id->c_str()), "(o)");
        }
        // Also taken when GetSession failed for the named session.
        if (!reply) {
            reply = bus_call(c, kLogind, kManagerPath, kManager, "GetSessionByPID",
                             g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)");
        }
        if (!reply) return std::nullopt;
        const char* path = nullptr;
        // "&o" borrows from the reply; it is copied into the returned string while reply is still
        // alive.
        g_variant_get(reply.get(), "(&o)", &path);
        return std::string(path);
    }

    SourceProblem follow_peer(std::chrono::milliseconds) override {
        auto session = find_session();
        if (!session) return SourceProblem::NotOffered;
        session_path_ = std::move(*session);
        watch_owner(kLogind, [this](std::string_view old_owner, std::string_view) {
            // An empty old owner means the name has just appeared; only a departing owner loses
            // the source.
            if (!old_owner.empty()) lose("logind left the bus");
        });
        // Filtered to this session's path, so other sessions' changes never arrive.
        subscribe(kLogind, kProperties, "PropertiesChanged", session_path_.c_str(), kSession,
                  [this](GVariant* params) { on_properties(params, true); });
        subscribe(kLogind, kProperties, "PropertiesChanged", kManagerPath, kManager,
                  [this](GVariant* params) { on_properties(params, false); });
        subscribe(kLogind, kManager, "PrepareForSleep", kManagerPath, nullptr,
                  [this](GVariant* params) {
                      if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
                      gboolean start = FALSE;
                      g_variant_get(params, "(b)", &start);
                      // PrepareForSleep carries true before suspend and false on resume.
                      update([&](State& s) { s.asleep = start != FALSE; });
                  });
        subscribe(kLogind, kManager, "SessionRemoved", kManagerPath, nullptr,
                  [this](GVariant* params) {
                      if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(so)"))) return;
                      const char* path = nullptr;
                      g_variant_get(params, "(&s&o)", nullptr, &path);
                      // Removal of any other session is ignored.
                      if (session_path_ == path) lose("the session ended");
                  });

        // Subscribed first: a change from here on is seen after this reading.
        auto active = boolean_of(read_session("Active"));
        // Without a readable Active the session cannot be judged, so the source offers nothing.
        if (!active) return SourceProblem::NotOffered;
        State first;
        first.active = *active;
        // LockedHint and PreparingForSleep count as false when they cannot be read.
        first.locked = boolean_of(read_session("LockedHint")).value_or(false);
        first.asleep = boolean_of(read_manager("PreparingForSleep")).value_or(false);
        first.idle_inhibited = read_idle_inhibited();
        // The first state is published in one step under the lock and not notified, since start's
        // caller reads it itself.
        std::lock_guard lock(state_mu_);
        state_ = first;
        return SourceProblem::None;
    }

    void forget() override {
        std::lock_guard lock(state_mu_);
        state_ = State{};
    }

    BusReply read_session(const char* property) {
        return bus_property(connection(), kLogind, session_path_.c_str(), kSession, property);
    }
    BusReply read_manager(const char* property) {
        return bus_property(connection(), kLogind, kManagerPath, kManager, property);
    }
    bool read_idle_inhibited() {
        auto value = read_manager("BlockInhibited");
        // A missing or non-string value counts as no idle inhibitor.
        if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return false;
        return holds_idle(g_variant_get_string(value.get(), nullptr));
    }

    // A PropertiesChanged of the session or of the manager. logind sends the
    // new values of these; one only named as invalid is read again.
    void on_properties(GVariant* params, bool of_session) {
        // The signature is checked before g_variant_get, whose format string expects exactly this
        // shape.
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        GVariant* changed = nullptr;
        const char** invalidated = nullptr;
        g_variant_get(params, "(&s@a{sv}^a&s)", nullptr, &changed, &invalidated);
        // Looks in the changed values first, then re-reads a property that was only named as
        // invalidated. A property in neither list gives null, so the field keeps its old value.
        auto value_of = [&](const char* property) -> BusReply {
            if (GVariant* v = g_variant_lookup_value(changed, property, nullptr))
                return BusReply(v);
            for (const char** name = invalidated; *name != nullptr; ++name) {
                if (std::string_view(*name) == property) {
                    return of_session ? read_session(property) : read_manager(property);
                }
            }
            return nullptr;
        };
        if (of_session) {
            auto active = boolean_of(value_of("Active"));
            auto locked = boolean_of(value_of("LockedHint"));
            update([&](State& s) {
                if (active) s.active = *active;
                if (locked) s.locked = *locked;
            });
        } else if (auto blocked = value_of("BlockInhibited")) {
            if (g_variant_is_of_type(blocked.get(), G_VARIANT_TYPE_STRING)) {
                bool idle = holds_idle(g_variant_get_string(blocked.get(), nullptr));
                update([&](State& s) { s.idle_inhibited = idle; });
            }
        }
        // The ^a&s array borrows its strings, so only the array itself is freed; changed was taken
        // with its own reference.
        g_free(invalidated);
        g_variant_unref(changed);
    }

    // Applies `edit` and tells of it when what this source says changed.
    template <typename Edit>
    void update(Edit edit) {
        // Absence and inhibition are compared before and after the edit under one lock. Example:
        // locking a session that is not active leaves the absence SwitchedOut, so nothing is
        // notified. notify runs after the lock is released.
        bool told_differs = false;
        {
            std::lock_guard lock(state_mu_);
            Absence before = absence_locked();
            bool inhibited_before = state_.idle_inhibited;
            edit(state_);
            told_differs = absence_locked() != before || state_.idle_inhibited != inhibited_before;
        }
        if (told_differs) notify();
    }

    // Under state_mu_; the strongest reason first.
    Absence absence_locked() const {
        // Example: inactive and locked together give SwitchedOut.
        if (!state_.active) return Absence::SwitchedOut;
        if (state_.asleep) return Absence::Asleep;
        if (state_.locked) return Absence::Locked;
        return Absence::None;
    }

    EnvLookup env_;
    // Set in follow_peer and read by the signal callbacks, all on the bus thread, so it needs no
    // lock.
    std::string session_path_;  // bus thread
    State state_;
};

}  // namespace

std::unique_ptr<PresenceSource> make_logind_source(EnvLookup env) {
    return std::make_unique<LogindSource>(std::move(env));
}

}  // namespace quorvel::platform
