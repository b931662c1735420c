#include "platform/linux/session_bus.h"

#include <filesystem>

namespace quorvel::platform {

namespace {

// A peer that takes longer is treated as not answering.
constexpr int kCallTimeoutMs = 3000;

}  // namespace

void BusClose::operator()(GDBusConnection* connection) const {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

std::optional<std::string> session_bus_address(const EnvLookup& env) {
    if (auto address = env("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) {
        return address;
    }
    if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
        std::error_code ec;
        auto socket = std::filesystem::path(*runtime) / "bus";
        if (std::filesystem::is_socket(socket, ec)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

BusReply bus_call(GDBusConnection* connection, const char* destination, const char* path,
                  const char* interface, const char* method, GVariant* args, const char* reply_type,
                  std::string* error) {
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, destination, path, interface, method, args,
        reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &failure);
    if (failure != nullptr) {
        if (error != nullptr) *error = failure->message;
        g_error_free(failure);
    }
    return BusReply(reply);
}

BusConnection connect_bus(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    if (connection == nullptr) return nullptr;
    // A bus that goes away ends our calls, never the program.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return BusConnection(connection);
}

BusConnection connect_session_bus() {
    auto address = session_bus_address();
    return address ? connect_bus(*address) : nullptr;
}

}  // namespace quorvel::platform
