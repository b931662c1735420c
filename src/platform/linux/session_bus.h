// A private connection to the user's session bus, found without starting one
// (GLib's shared connection would run dbus-launch when none is named).
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/env_lookup.h"

namespace quorvel::platform {

struct BusClose {
    void operator()(GDBusConnection* connection) const;
};
using BusConnection = std::unique_ptr<GDBusConnection, BusClose>;

// DBUS_SESSION_BUS_ADDRESS, else the runtime folder's `bus` socket; none
// when neither is there.
std::optional<std::string> session_bus_address(const EnvLookup& env = process_env);

struct BusReplyUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using BusReply = std::unique_ptr<GVariant, BusReplyUnref>;

// A blocking call with our bound that never starts a service; null on any
// failure (its text in `error`) or a reply of another type.
BusReply bus_call(GDBusConnection* connection, const char* destination, const char* path,
                  const char* interface, const char* method, GVariant* args, const char* reply_type,
                  std::string* error = nullptr);

// The unique connection that holds the well-known `name` now (":1.42"); none
// when no one does or the bus does not answer.
std::optional<std::string> bus_name_owner(GDBusConnection* connection, const char* name);

// How a claim on a well-known name ended.
enum class NameClaim { Ours, Held, Failed };

// Takes the well-known `name` for `connection`, neither queueing for it nor
// replacing its holder, and letting no one replace us. Held: `detail` says
// who holds it (its process and program where the bus tells them); Failed:
// the bus's error.
NameClaim claim_bus_name(GDBusConnection* connection, const char* name, std::string& detail);

// A connection of our own to the bus at `address`; null when it cannot be reached.
BusConnection connect_bus(const std::string& address);

// A connection of our own to the session bus; null when there is none.
BusConnection connect_session_bus();

}  // namespace quorvel::platform
