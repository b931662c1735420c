/*
 * Finds and connects to the user's session bus and makes calls on it. The address comes from
 * DBUS_SESSION_BUS_ADDRESS, or else from a "bus" socket in XDG_RUNTIME_DIR. Every call goes
 * through bus_call, which waits at most three seconds and never starts a service; the name helpers
 * ask the bus daemon itself. When another connection already holds a name being claimed, that
 * holder is described by its unique name, pid and executable.
 */
#include "platform/linux/session_bus.h"

#include <filesystem>

#include "platform/linux/proc.h"

namespace quorvel::platform {

namespace {

// A peer that takes longer is treated as not answering.
constexpr int kCallTimeoutMs = 3000;

}  // namespace

// Closes the connection before dropping this reference, so it ends even if other references
// remain.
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
        // Only a socket that exists is turned into an address; a missing one gives none rather
        // than an address that would fail to connect.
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
    // On failure, the message is copied out when one is asked for and the error is freed; `reply`
    // is then null, which callers test with !reply.
    if (failure != nullptr) {
        if (error != nullptr) *error = failure->message;
        g_error_free(failure);
    }
    return BusReply(reply);
}

namespace {

BusReply call_bus_daemon(GDBusConnection* connection, const char* method, GVariant* args,
                         const char* reply_type, std::string* error = nullptr) {
    return bus_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", method, args, reply_type, error);
}

// "connection :1.7, pid 4242, /usr/bin/python3.11" as far as the bus and
// /proc tell it.
std::string holder_of(GDBusConnection* connection, const char* name) {
    auto unique = bus_name_owner(connection, name);
    if (!unique) return "it left meanwhile";
    std::string holder = "connection " + *unique;
    auto pid_reply = call_bus_daemon(connection, "GetConnectionUnixProcessID",
                                     g_variant_new("(s)", unique->c_str()), "(u)");
    // Each step that fails stops the description where it is: no pid reply leaves just the unique
    // name, and an unreadable exe link leaves the name and pid.
    if (!pid_reply) return holder;
    uint32_t pid = 0;
    g_variant_get(pid_reply.get(), "(u)", &pid);
    holder += ", pid " + std::to_string(pid);
    if (auto exe = read_proc_link("/proc/" + std::to_string(pid) + "/exe")) {
        holder += ", " + without_deleted_mark(*exe);
    }
    return holder;
}

}  // namespace

std::optional<std::string> bus_name_owner(GDBusConnection* connection, const char* name) {
    // The bus answers an error for a name no one holds.
    auto reply = call_bus_daemon(connection, "GetNameOwner", g_variant_new("(s)", name), "(s)");
    if (!reply) return std::nullopt;
    const char* unique = nullptr;
    // "&s" points into the reply rather than copying, so the string is copied before `reply` goes
    // out of scope.
    g_variant_get(reply.get(), "(&s)", &unique);
    return std::string(unique);
}

NameClaim claim_bus_name(GDBusConnection* connection, const char* name, std::string& detail) {
    constexpr uint32_t kDoNotQueue = 4;
    constexpr uint32_t kPrimaryOwner = 1;
    constexpr uint32_t kAlreadyOwner = 4;
    std::string error;
    auto reply = call_bus_daemon(connection, "RequestName",
                                 g_variant_new("(su)", name, kDoNotQueue), "(u)", &error);
    if (!reply) {
        detail = error;
        return NameClaim::Failed;
    }
    uint32_t got = 0;
    g_variant_get(reply.get(), "(u)", &got);
    // With queuing refused, any other reply means another connection holds the name.
    if (got == kPrimaryOwner || got == kAlreadyOwner) return NameClaim::Ours;
    detail = holder_of(connection, name);
    return NameClaim::Held;
}

BusConnection connect_bus(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The error's text is dropped, so a null connection is the only sign of failure.
    g_clear_error(&error);
    if (connection == nullptr) return nullptr;
    // A bus that goes away ends our calls, never the program.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return BusConnection(connection);
}

// Gives none both when no address is found and when connecting fails.
BusConnection connect_session_bus() {
    auto address = session_bus_address();
    return address ? connect_bus(*address) : nullptr;
}

}  // namespace quorvel::platform
