// The desktop's settings as the Linux platform layer reaches them in-process:
// GNOME's notification banners through GSettings (compiled test schemas, kept
// in memory), and the colour scheme from a desktop portal on a private session
// bus, with GNOME's setting behind it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/facilities.h"
#include "platform/linux/process.h"
#include "platform/theme.h"
#include "support/bus_daemon.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

using test::ScopedEnv;

// Each of these is spliced inside the schemalist element that SettingsSandbox writes; this one
// holds the key that focus assist turns off and back on.
constexpr const char* kNotificationsSchema = R"(
  <schema id="org.gnome.desktop.notifications" path="/org/gnome/desktop/notifications/">
    <key name="show-banners" type="b"><default>true</default></key>
  </schema>)";
// Same schema id and path as above but without show-banners, so the schema is installed while the
// key that focus assist needs is not.
constexpr const char* kNotificationsSchemaWithoutBanners = R"(
  <schema id="org.gnome.desktop.notifications" path="/org/gnome/desktop/notifications/">
    <key name="show-in-lock-screen" type="b"><default>true</default></key>
  </schema>)";
// Holds GNOME's colour scheme, which the theme tests set through write_string before each case.
constexpr const char* kInterfaceSchema = R"(
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="color-scheme" type="s"><default>'default'</default></key>
  </schema>)";

// GSettings that see only the schemas given, with values kept in this
// process's memory. Set up before the process first touches GSettings: GLib
// reads these variables once.
class SettingsSandbox {
  public:
    // Writes all given fragments into one file under a schemalist root and then compiles that
    // folder in place. The environment members are already set when this body runs, because
    // members are built before it. A failed compile leaves compiled() false instead of throwing,
    // so callers must assert or exit on it.
    explicit SettingsSandbox(const std::string& schemas) {
        std::filesystem::create_directories(schema_dir());
        std::filesystem::create_directories(data_dir());
        std::ofstream(schema_dir() / "quorvel-test.gschema.xml")
            << "<schemalist>" << schemas << "\n</schemalist>\n";
        compiled_ = run_process({"glib-compile-schemas", schema_dir().string()}) == 0;
    }
    bool compiled() const { return compiled_; }

  private:
    std::filesystem::path schema_dir() const { return root_.path() / "schemas"; }
    std::filesystem::path data_dir() const { return root_.path() / "data"; }

    // Must stay declared before the ScopedEnv members: members are built in declaration order, and
    // their initialisers call schema_dir() and data_dir(), which need root_ to exist already.
    test::TempDir root_;
    bool compiled_ = false;
    ScopedEnv schema_env_{"GSETTINGS_SCHEMA_DIR", schema_dir().c_str()};
    // The machine's own schemas stay out of sight.
    ScopedEnv data_env_{"XDG_DATA_DIRS", data_dir().c_str()};
    // The memory backend keeps written values inside this process only, so nothing reaches the
    // user's real settings and a new process starts again from the schema defaults.
    ScopedEnv backend_env_{"GSETTINGS_BACKEND", "memory"};
};

// Opens a fresh GSettings on each call, so the value is read through the process's default
// backend, where the code under test's writes land.
bool read_bool(const char* schema, const char* key) {
    GSettings* settings = g_settings_new(schema);
    bool value = g_settings_get_boolean(settings, key) != FALSE;
    g_object_unref(settings);
    return value;
}

void write_string(const char* schema, const char* key, const char* value) {
    GSettings* settings = g_settings_new(schema);
    g_settings_set_string(settings, key, value);
    g_object_unref(settings);
}

// Turning focus assist on must clear show-banners, and turning it off must set it again; the
// second read also shows the value does not stay stuck at false.
TEST(GnomeFocusAssistTest, SilencesAndRestoresTheDesktopsBanners) {
    SettingsSandbox sandbox(std::string(kNotificationsSchema) + kInterfaceSchema);
    ASSERT_TRUE(sandbox.compiled());
    Facilities facilities = make_system_facilities("quorvel-test");

    EXPECT_TRUE(facilities.notifications->set_focus_assist(true));
    EXPECT_FALSE(read_bool("org.gnome.desktop.notifications", "show-banners"));
    EXPECT_TRUE(facilities.notifications->set_focus_assist(false));
    EXPECT_TRUE(read_bool("org.gnome.desktop.notifications", "show-banners"));
}

// GLib ends the process on a schema or key that is not installed; these
// desktops must get a plain "could not" instead. Each case runs in a fresh
// process, since GLib reads the schema folders once per process.
TEST(GnomeFocusAssistTest, WithoutGnomesSettingItAnswersFalseAndTheProgramGoesOn) {
    // The threadsafe style starts each death-test child by re-running the test binary, so the
    // child meets GLib before any schema folder has been read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::string schemas;
    };
    const std::vector<Case> cases = {
        {"no notification schema", kInterfaceSchema},
        {"a schema without show-banners", kNotificationsSchemaWithoutBanners},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exit code 3 marks schemas that did not compile and 1 marks a call that answered true, so
        // both differ from the 0 the matcher expects; the empty pattern places no demand on what
        // the child prints.
        EXPECT_EXIT(
            {
                SettingsSandbox sandbox(c.schemas);
                if (!sandbox.compiled()) std::_Exit(3);
                Facilities facilities = make_system_facilities("quorvel-test");
                bool on = facilities.notifications->set_focus_assist(true);
                bool off = facilities.notifications->set_focus_assist(false);
                std::_Exit(!on && !off ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A stand-in for the desktop portal's settings interface, owning the portal's
// name on a private bus and answering on a thread of its own.
class FakePortal {
  public:
    // Chooses which of the portal's two read methods are declared, or whether calls are answered
    // at all.
    enum class Kind {
        Current,  // has ReadOne
        Old,      // has Read only, whose value comes wrapped twice
        Silent,   // never answers
    };

    // Connects to the bus at address as a message-bus client, registers the settings object at the
    // portal's path, starts the loop thread and then asks for the portal's name. Any failure
    // leaves started() false, and the destructor still copes with the early return, because the
    // loop and context exist by then.
    FakePortal(const std::string& address, Kind kind, uint32_t scheme)
        : kind_(kind), scheme_(scheme) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (bus_ == nullptr) return;
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        std::string xml = "<node><interface name='org.freedesktop.portal.Settings'>";
        // Only the Old kind leaves ReadOne undeclared, so a client that asks it for ReadOne gets a
        // D-Bus error and has to fall back to Read.
        if (kind != Kind::Old) {
            xml +=
                "<method name='ReadOne'><arg type='s' direction='in'/>"
                "<arg type='s' direction='in'/><arg type='v' direction='out'/></method>";
        }
        xml +=
            "<method name='Read'><arg type='s' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='v' direction='out'/></method>"
            "</interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
        static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
        // Calls are dispatched to the context that is the thread default here.
        g_main_context_push_thread_default(context_);
        registration_ =
            g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_main_context_pop_thread_default(context_);
        g_dbus_node_info_unref(info);
        // The loop is already running before the name is requested, so a call that arrives the
        // moment the name is owned is dispatched straight away.
        thread_ = std::thread([this] { g_main_loop_run(loop_); });
        // The reply carries the bus's result code; a null reply, on error or after the five-second
        // limit, leaves started_ false.
        GVariant* owned = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (owned != nullptr) {
            guint32 result = 0;
            g_variant_get(owned, "(u)", &result);
            started_ = registration_ != 0 && result == 1;  // the primary owner
            g_variant_unref(owned);
        }
    }

    // Quits and joins the loop thread first, so held_ is read here only after its own thread has
    // ended. Held calls are then answered with an error so their callers stop waiting, and the
    // name is released before the connection is closed and the loop and context are freed.
    ~FakePortal() {
        if (thread_.joinable()) {
            g_main_loop_quit(loop_);
            thread_.join();
        }
        for (GDBusMethodInvocation* held : held_) {
            g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed",
                                                       "gone");
        }
        if (bus_ != nullptr) {
            // Given back at once, so the next case's portal can take the name.
            GVariant* released = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ReleaseName", g_variant_new("(s)", "org.freedesktop.portal.Desktop"), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (released != nullptr) g_variant_unref(released);
            if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    bool started() const { return started_; }
    void set_scheme(uint32_t scheme) { scheme_ = scheme; }

  private:
    // Runs on the portal thread. A Silent portal keeps the call unanswered, and any namespace or
    // key other than the appearance colour scheme gets NotFound. Otherwise the scheme goes back as
    // a uint32 in a variant, and Read adds one more layer: a scheme of 1 comes back as v(u 1) from
    // ReadOne but as v(v(u 1)) from Read.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer data) {
        auto* self = static_cast<FakePortal*>(data);
        if (self->kind_ == Kind::Silent) {
            self->held_.push_back(invocation);
            return;
        }
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        // The &s form borrows the strings from params, which stays alive for the whole call.
        g_variant_get(params, "(&s&s)", &space, &key);
        if (std::string_view(space) != "org.freedesktop.appearance" ||
            std::string_view(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
            return;
        }
        // The scheme is an atomic because set_scheme stores it from the test thread while this
        // runs on the portal thread.
        GVariant* value = g_variant_new_uint32(self->scheme_.load());
        if (std::string_view(method) == "Read") value = g_variant_new_variant(value);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }

    Kind kind_;
    std::atomic<uint32_t> scheme_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    std::thread thread_;
    std::vector<GDBusMethodInvocation*> held_;  // touched on the portal's thread only
    // Becomes true only when both the object registration and the name request succeeded.
    bool started_ = false;
};

// A private session bus and the GNOME schema the theme falls back to.
class DesktopThemeTest : public ::testing::Test {
  protected:
    // Without a bus daemon the fixture's tests are skipped instead of failed, but a schema that
    // does not compile counts as a failure.
    void SetUp() override {
        if (!bus_.started()) GTEST_SKIP() << "dbus-daemon could not be started here";
        ASSERT_TRUE(settings_.compiled());
    }

    // Fields are built in declaration order: the runtime folder, its variable, the bus daemon
    // inside that folder, the session address taken from the daemon, and the schema sandbox last.
    // Each later field reads a path or address that an earlier one made.
    test::TempDir runtime_;
    ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
    test::BusDaemon bus_{runtime_.path() / "session-bus"};
    ScopedEnv session_env_{"DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str()};
    SettingsSandbox settings_{kInterfaceSchema};
};

// Each case writes GNOME's scheme, then starts a portal of the given kind, if any. A portal answer
// of 1 or 2 decides the result, and GNOME's value counts only when the portal answers 0 or is
// absent. For example, Current with 0 and GNOME prefer-dark gives false, while Current with 2 and
// GNOME prefer-dark gives true.
TEST_F(DesktopThemeTest, ThePortalsSchemeWinsAndNoPreferenceFallsBackToGnomes) {
    struct Case {
        const char* name;
        std::optional<FakePortal::Kind> portal;  // none: nothing owns the portal's name
        uint32_t portal_scheme;
        const char* gnome_scheme;
        bool light;
    };
    const std::vector<Case> cases = {
        {"portal prefers dark", FakePortal::Kind::Current, 1, "default", false},
        {"portal prefers light", FakePortal::Kind::Current, 2, "prefer-dark", true},
        {"portal has no preference, GNOME dark", FakePortal::Kind::Current, 0, "prefer-dark",
         false},
        {"portal has no preference, GNOME default", FakePortal::Kind::Current, 0, "default", true},
        {"an old portal prefers dark", FakePortal::Kind::Old, 1, "default", false},
        {"an old portal prefers light", FakePortal::Kind::Old, 2, "prefer-dark", true},
        {"no portal, GNOME dark", std::nullopt, 0, "prefer-dark", false},
        {"no portal, GNOME light", std::nullopt, 0, "prefer-light", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_string("org.gnome.desktop.interface", "color-scheme", c.gnome_scheme);
        // Declared inside the loop, so each case's portal is destroyed, and its name released,
        // before the next case starts a new one.
        std::optional<FakePortal> portal;
        if (c.portal) {
            portal.emplace(bus_.address(), *c.portal, c.portal_scheme);
            ASSERT_TRUE(portal->started());
        }
        EXPECT_EQ(desktop_prefers_light_theme(), c.light);
    }
}

// The silent portal holds the call, so only the 200 ms limit ends it. The result then comes from
// GNOME's prefer-dark, giving false, and never from the portal's scheme of 2.
TEST_F(DesktopThemeTest, APortalThatDoesNotAnswerIsWaitedForBriefly) {
    write_string("org.gnome.desktop.interface", "color-scheme", "prefer-dark");
    FakePortal portal(bus_.address(), FakePortal::Kind::Silent, 2);
    ASSERT_TRUE(portal.started());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(desktop_prefers_light_theme(std::chrono::milliseconds(200)), false);
    // Far below the bus's own 25 s default: the short wait was used.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Unsets the session bus address and points the runtime folder at an empty directory, so no bus is
// found. The child gets only the notifications schema, so GNOME's colour-scheme key is missing as
// well, and with neither source the answer must be nullopt. It runs in a death-test child because
// this process may already have read other schema folders.
TEST(DesktopThemeWithoutDesktopTest, NoBusAndNoGnomeSchemaStateNoPreference) {
    test::TempDir runtime;
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().c_str());
    ScopedEnv session_env("DBUS_SESSION_BUS_ADDRESS", nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SettingsSandbox sandbox(kNotificationsSchema);
            if (!sandbox.compiled()) std::_Exit(3);
            std::_Exit(desktop_prefers_light_theme() == std::nullopt ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvel::platform
