// The colour scheme from the XDG desktop portal's settings, else from GNOME's.
#include "platform/theme.h"

#include <cstdint>
#include <string_view>

#include "platform/linux/gsettings.h"
#include "platform/linux/session_bus.h"

namespace quorvel::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

enum class PortalScheme : uint32_t { NoPreference = 0, Dark = 1, Light = 2 };

struct Reply {
    GVariant* value = nullptr;
    bool unknown_method = false;
};

// One call of the settings interface's `method` for the colour scheme.
Reply read_setting(GDBusConnection* bus, const char* method, int timeout_ms) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, kSettingsInterface, method,
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        // The portal is asked only when it already runs: start-up never waits
        // for a service to be started.
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
    Reply out;
    if (reply == nullptr) {
        out.unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
        g_clear_error(&error);
        return out;
    }
    g_variant_get(reply, "(v)", &out.value);
    g_variant_unref(reply);
    return out;
}

std::optional<PortalScheme> portal_scheme(std::chrono::milliseconds timeout) {
    BusConnection bus = connect_session_bus();
    if (!bus) return std::nullopt;
    int timeout_ms = static_cast<int>(timeout.count());
    Reply reply = read_setting(bus.get(), "ReadOne", timeout_ms);
    // Portals before ReadOne have only Read, which wraps the value once more.
    if (reply.unknown_method) reply = read_setting(bus.get(), "Read", timeout_ms);
    if (reply.value == nullptr) return std::nullopt;
    GVariant* value = reply.value;
    while (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    std::optional<PortalScheme> scheme;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        uint32_t raw = g_variant_get_uint32(value);
        if (raw <= 2) scheme = static_cast<PortalScheme>(raw);
    }
    g_variant_unref(value);
    return scheme;
}

// GNOME's colour-scheme preference: anything but "prefer-dark" is light.
std::optional<bool> gnome_prefers_light() {
    GSettings* settings = open_installed_settings("org.gnome.desktop.interface", "color-scheme");
    if (settings == nullptr) return std::nullopt;
    gchar* scheme = g_settings_get_string(settings, "color-scheme");
    bool dark = std::string_view(scheme) == "prefer-dark";
    g_free(scheme);
    g_object_unref(settings);
    return !dark;
}

}  // namespace

std::optional<bool> desktop_prefers_light_theme(std::chrono::milliseconds portal_timeout) {
    auto scheme = portal_scheme(portal_timeout);
    if (scheme == PortalScheme::Dark) return false;
    if (scheme == PortalScheme::Light) return true;
    return gnome_prefers_light();
}

}  // namespace quorvel::platform
