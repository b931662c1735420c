#include "platform/linux/gnome_shell_source.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log.h"
#include "platform/linux/bus_thread.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/foreground_source_base.h"
#include "platform/linux/gsettings.h"
#include "platform/linux/process_sample.h"
#include "platform/linux/session_bus.h"

namespace quorvel::platform {
namespace {

constexpr const char* kShellName = "org.gnome.Shell";
// Fixed in data/gnome-shell/foreground.js too: the extension answers only
// the holder of this name, and tells it alone what is in front.
constexpr const char* kOurName = "com.quorvel.app.Foreground";
constexpr const char* kObjectPath = "/com/quorvel/Foreground";
constexpr const char* kInterfaceName = "com.quorvel.Foreground1";
// The 45+ form and the pre-45 form; the shell loads the one its version matches.
constexpr std::array<const char*, 2> kExtensionUuids{"focus-reader@quorvel.app",
                                                     "focus-reader-legacy@quorvel.app"};

std::shared_ptr<spdlog::logger> logger() {
    return log::get("app_monitor");
}

// Adds our UUIDs to the list at `key` where missing (its other entries kept),
// or takes them out of it.
void edit_list(GSettings* settings, const char* key, bool add) {
    gchar** old_list = g_settings_get_strv(settings, key);
    std::vector<std::string> list;
    for (gchar** entry = old_list; *entry != nullptr; ++entry) list.emplace_back(*entry);
    g_strfreev(old_list);
    bool changed = false;
    for (const char* uuid : kExtensionUuids) {
        auto found = std::find(list.begin(), list.end(), uuid);
        if (add && found == list.end()) {
            list.emplace_back(uuid);
            changed = true;
        } else if (!add && found != list.end()) {
            list.erase(std::remove(list.begin(), list.end(), uuid), list.end());
            changed = true;
        }
    }
    if (!changed) return;
    std::vector<const gchar*> strv;
    for (const auto& entry : list) strv.push_back(entry.c_str());
    strv.push_back(nullptr);
    g_settings_set_strv(settings, key, strv.data());
}

// Enables our extensions for the user: the running shell enables one it
// knows, and loads at its next start the ones named in `enabled-extensions`
// (it never rescans for one installed after it started). `disabled-extensions`
// wins over that list, so ours come out of it, as the shell's own enabling does.
void enable_extensions(GDBusConnection* connection) {
    for (const char* uuid : kExtensionUuids) {
        bus_call(connection, kShellName, "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                 "EnableExtension", g_variant_new("(s)", uuid), "(b)");
    }
    GSettings* settings = open_installed_settings("org.gnome.shell", "enabled-extensions");
    if (settings == nullptr) {
        logger()->warn("GNOME Shell's settings are not installed: our extension stays disabled");
        return;
    }
    edit_list(settings, "enabled-extensions", true);
    if (GSettings* disabled = open_installed_settings("org.gnome.shell", "disabled-extensions")) {
        edit_list(disabled, "disabled-extensions", false);
        g_object_unref(disabled);
    }
    g_settings_sync();
    g_object_unref(settings);
}

// Whether either form's files are where the shell looks for extensions.
bool extension_installed(const EnvLookup& env) {
    std::vector<std::string> dirs;
    if (auto home = env("XDG_DATA_HOME"); home && !home->empty() && home->front() == '/') {
        dirs.push_back(*home);
    } else if (auto user = env("HOME"); user && !user->empty()) {
        dirs.push_back(*user + "/.local/share");
    }
    for (auto& dir : system_data_dirs()) dirs.push_back(std::move(dir));
    std::error_code ec;
    for (const auto& dir : dirs) {
        for (const char* uuid : kExtensionUuids) {
            auto metadata =
                std::filesystem::path(dir) / "gnome-shell/extensions" / uuid / "metadata.json";
            if (std::filesystem::is_regular_file(metadata, ec)) return true;
        }
    }
    return false;
}

// What the shell knows of our extension, over both forms (the one its version
// runs wins): it runs it; it has it but keeps it off for now; it has it and
// cannot run it; or it has never seen it (installed after the shell started).
enum class ShellView { Enabled, Loadable, Broken, Unknown };

// The shell's own states (org.gnome.Shell.Extensions, a double in the info).
constexpr double kStateEnabled = 1;
constexpr double kStateError = 3;
constexpr double kStateOutOfDate = 4;
constexpr double kStateUninstalled = 99;

ShellView shell_view(GDBusConnection* connection, std::string& error) {
    ShellView best = ShellView::Unknown;
    for (const char* uuid : kExtensionUuids) {
        auto reply =
            bus_call(connection, kShellName, "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                     "GetExtensionInfo", g_variant_new("(s)", uuid), "(a{sv})");
        if (!reply) continue;
        GVariant* info = g_variant_get_child_value(reply.get(), 0);
        double state = 0;
        const char* text = nullptr;
        bool known = g_variant_lookup(info, "state", "d", &state);
        ShellView view = ShellView::Unknown;
        if (known && state == kStateEnabled) {
            view = ShellView::Enabled;
        } else if (known && (state == kStateError || state == kStateOutOfDate)) {
            view = ShellView::Broken;
            if (state == kStateError && g_variant_lookup(info, "error", "&s", &text) &&
                *text != '\0') {
                error = text;
            }
        } else if (known && state != kStateUninstalled) {
            view = ShellView::Loadable;  // disabled, initialized, or on its way in or out
        }
        g_variant_unref(info);
        best = std::min(best, view);
    }
    return best;
}

// What the user is told while the shell runs without our extension, and
// while it loads it only at the next log-in.
constexpr const char* kNeedsExtension =
    "Install and enable the Quorvel GNOME Shell extension, then log out and in once. Until then "
    "only X11 programs are counted.";
constexpr const char* kExtensionAtLogIn =
    "The Quorvel GNOME Shell extension is enabled; GNOME Shell loads it when you next log in. Log "
    "out and in once. Until then only X11 programs are counted.";

class GnomeShellSource final : public ForegroundSourceBase {
  public:
    explicit GnomeShellSource(EnvLookup env)
        : ForegroundSourceBase(FollowOn::BusThread), env_(std::move(env)) {}
    ~GnomeShellSource() override { stop(); }

    std::string_view name() const override { return "gnome_shell"; }

    std::optional<uint32_t> close_windows_of(uint32_t pid) override {
        // The connection stays while the call uses it.
        auto hold = hold_open();
        if (problem() != SourceProblem::None || !answering_ || !connection_) return std::nullopt;
        std::string error;
        auto reply = bus_call(connection_.get(), kShellName, kObjectPath, kInterfaceName,
                              "CloseWindowsOf", g_variant_new("(u)", pid), "(u)", &error);
        if (!reply) {
            logger()->warn("GNOME Shell did not close the windows of {}: {}", pid, error);
            return std::nullopt;
        }
        uint32_t asked = 0;
        g_variant_get(reply.get(), "(u)", &asked);
        return asked;
    }

  private:
    // Serves wherever GNOME Shell is on the bus: the extension answering or
    // not is told by state() and follows the shell from then on, so the
    // moment it answers (enabled just now, loaded late at log-in, back after
    // the lock screen) the window in front is read again.
    SourceProblem open() override {
        connection_ = bus().connect();
        if (connection_) shell_owner_ = bus_name_owner(connection_.get(), kShellName).value_or("");
        if (shell_owner_.empty() || !claim_our_name()) return SourceProblem::NotOffered;
        // Subscribed before the first reading, and read on the bus thread: no
        // change is missed, and the signals queued meanwhile end on the latest.
        bool answered = false;
        bus().run([&] {
            subscribe();
            answered = ask_focus();
        });
        if (!answered) {
            enable_extensions(connection_.get());
            bus().run([this] {
                if (!ask_focus()) explain_silence(true);
            });
        }
        return SourceProblem::None;
    }

    void close() override {
        bus().run([this] {
            GDBusConnection* c = connection_.get();
            if (c == nullptr) return;
            for (guint* sub : {&ours_sub_, &shell_sub_, &owner_sub_}) {
                if (*sub != 0) g_dbus_connection_signal_unsubscribe(c, *sub);
                *sub = 0;
            }
            if (closed_handler_ != 0) g_signal_handler_disconnect(c, closed_handler_);
            closed_handler_ = 0;
        });
        connection_.reset();
        shell_owner_.clear();
        answering_ = false;
    }

    // The extension answers whoever holds our name: someone else holding it
    // would hear what is in front and could close windows in our stead.
    bool claim_our_name() {
        std::string detail;
        switch (claim_bus_name(connection_.get(), kOurName, detail)) {
            case NameClaim::Ours:
                return true;
            case NameClaim::Held:
                logger()->warn(
                    "gnome_shell: the bus name {} is held by another process ({}); the window in "
                    "front is not read through GNOME Shell",
                    kOurName, detail);
                return false;
            case NameClaim::Failed:
                logger()->warn("gnome_shell: the bus name {} could not be taken: {}", kOurName,
                               detail);
                return false;
        }
        return false;
    }

    // Where the extension stands; each change is logged once.
    enum class Extension {
        Unheard,    // before the first answer or explanation
        Answering,  // it tells the window in front
        HeldOff,    // the shell keeps it off for now (the lock screen)
        TurnedOff,  // disabled in the shell while it ran
        Broken,     // the shell has it and cannot run it
        AtLogIn,    // the shell loads it at the next log-in
        Missing,    // not installed where the shell looks
        Gone,       // the shell left the bus
    };

    // On the bus thread.
    void subscribe() {
        GDBusConnection* c = connection_.get();
        ours_sub_ = g_dbus_connection_signal_subscribe(
            c, kShellName, kInterfaceName, nullptr, kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
               const gchar* signal, GVariant* params, gpointer self) {
                auto* source = static_cast<GnomeShellSource*>(self);
                // Sent to us alone, a signal passes no match rule on the bus:
                // only the shell's own connection is believed.
                if (sender != nullptr && source->shell_owner_ == sender) {
                    source->take_signal(signal, params);
                }
            },
            this, nullptr);
        // The shell's word on each extension's state: an extension of ours
        // that fails to start again says nothing itself.
        shell_sub_ = g_dbus_connection_signal_subscribe(
            c, kShellName, "org.gnome.Shell.Extensions", "ExtensionStateChanged",
            "/org/gnome/Shell", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* params, gpointer self) {
                const char* uuid = "";
                if (g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv})"))) {
                    g_variant_get_child(params, 0, "&s", &uuid);
                }
                auto* source = static_cast<GnomeShellSource*>(self);
                for (const char* ours : kExtensionUuids) {
                    if (std::string_view(uuid) == ours) source->shell_state_changed();
                }
            },
            this, nullptr);
        owner_sub_ = g_dbus_connection_signal_subscribe(
            c, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", kShellName, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* params, gpointer self) {
                const char* new_owner = "";
                if (g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) {
                    g_variant_get(params, "(&s&s&s)", nullptr, nullptr, &new_owner);
                }
                if (*new_owner == '\0') {
                    static_cast<GnomeShellSource*>(self)->shell_left("GNOME Shell left the bus");
                }
            },
            this, nullptr);
        closed_handler_ = g_signal_connect(
            c, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
                static_cast<GnomeShellSource*>(self)->shell_left("the session bus closed");
            }),
            this);
    }

    // On the bus thread: a signal of our extension.
    void take_signal(const char* signal, GVariant* params) {
        if (extension_ == Extension::Gone) return;
        if (std::string_view(signal) == "FocusChanged") {
            if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uss)"))) return;
            now_answering();
            take_reading(params);
        } else if (std::string_view(signal) == "Stopped") {
            gboolean locked = FALSE;
            if (g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) {
                g_variant_get(params, "(b)", &locked);
            }
            go_off(locked ? Extension::HeldOff : Extension::TurnedOff);
        }
    }

    // On the bus thread: asks for the window in front; whether it answered.
    bool ask_focus() {
        auto reply = bus_call(connection_.get(), kShellName, kObjectPath, kInterfaceName,
                              "GetFocus", nullptr, "(uss)");
        if (!reply) return false;
        now_answering();
        take_reading(reply.get());
        return true;
    }

    // On the bus thread: the extension does not answer; the shell tells why.
    // At start, one it has and keeps off is one the settings now enable (we
    // just did), so the shell's mode holds it (the lock screen, or a log-in
    // still loading extensions). Later, the extension's own goodbye said why.
    void explain_silence(bool at_start) {
        std::string error;
        switch (shell_view(connection_.get(), error)) {
            case ShellView::Enabled:
                if (ask_focus()) return;
                [[fallthrough]];
            case ShellView::Loadable:
                if (at_start) go_off(Extension::HeldOff);
                return;
            case ShellView::Broken:
                shell_error_ = error;
                go_off(Extension::Broken);
                return;
            case ShellView::Unknown:
                go_off(extension_installed(env_) ? Extension::AtLogIn : Extension::Missing);
                return;
        }
    }

    // On the bus thread.
    void shell_state_changed() {
        if (extension_ == Extension::Gone || extension_ == Extension::Answering) return;
        explain_silence(false);
    }

    // On the bus thread.
    void now_answering() {
        if (extension_ == Extension::Answering) return;
        if (extension_ != Extension::Unheard) {
            logger()->info(
                "gnome_shell: the Quorvel extension answers; the window in front is read through "
                "it again");
        }
        extension_ = Extension::Answering;
        answering_ = true;
        set_serving();
    }

    // On the bus thread: the extension does not answer, for `why`; nothing of
    // its last reading is in front any more.
    void go_off(Extension why) {
        if (extension_ == why || extension_ == Extension::Gone) return;
        const bool was_answering = extension_ == Extension::Answering;
        extension_ = why;
        answering_ = false;
        switch (why) {
            case Extension::HeldOff:
                logger()->info(
                    was_answering
                        ? "gnome_shell: the Quorvel extension stopped answering (the shell turned "
                          "it off, as it does while the screen is locked); nothing counts as in "
                          "front until it is back"
                        : "gnome_shell: GNOME Shell has the Quorvel extension enabled but keeps it "
                          "off for now (as it does while the screen is locked); nothing counts as "
                          "in front until it answers");
                set_serving();
                break;
            case Extension::TurnedOff:
                logger()->info(
                    "gnome_shell: the Quorvel extension stopped answering: it was turned off in "
                    "GNOME Shell; only X11 programs are counted until it is enabled again");
                set_waiting(kNeedsExtension);
                break;
            case Extension::Broken:
                logger()->warn("gnome_shell: GNOME Shell cannot run the Quorvel extension{}{}",
                               shell_error_.empty() ? "" : ": ", shell_error_);
                set_waiting(kNeedsExtension);
                break;
            case Extension::AtLogIn:
                logger()->info(
                    "GNOME Shell runs without our extension: enabled for the next log-in");
                set_waiting(kExtensionAtLogIn);
                break;
            case Extension::Missing:
                logger()->info("GNOME Shell runs without our extension, and it is not installed");
                set_waiting(kNeedsExtension);
                break;
            case Extension::Unheard:
            case Extension::Answering:
            case Extension::Gone:
                break;
        }
        forget_front();
    }

    // On the bus thread: a GetFocus reply or a FocusChanged signal.
    void take_reading(GVariant* params) {
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uss)"))) return;
        uint32_t pid = 0;
        const char* wm_class = nullptr;
        const char* title = nullptr;
        g_variant_get(params, "(u&s&s)", &pid, &wm_class, &title);
        publish(sample_of_process(pid, title));
    }

    void forget_front() { publish(std::nullopt); }

    // On the bus thread.
    void shell_left(const char* why) {
        if (extension_ == Extension::Gone) return;
        extension_ = Extension::Gone;
        answering_ = false;
        lose(why);
    }

    EnvLookup env_;
    BusConnection connection_;
    guint ours_sub_ = 0;
    guint shell_sub_ = 0;
    guint owner_sub_ = 0;
    gulong closed_handler_ = 0;
    std::string shell_owner_;  // set before the bus thread reads it
    // The bus thread's alone, but for start's runs on it.
    Extension extension_ = Extension::Unheard;
    std::string shell_error_;
    std::atomic<bool> answering_{false};
};

}  // namespace

std::unique_ptr<ForegroundSource> make_gnome_shell_source(EnvLookup env) {
    return std::make_unique<GnomeShellSource>(std::move(env));
}

}  // namespace quorvel::platform
