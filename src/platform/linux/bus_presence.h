// What the presence sources that follow a peer on D-Bus share: the bus found
// through the source's own environment, calls with our bound, the connection
// and its subscriptions, and Lost when the connection breaks.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/env_lookup.h"
#include "platform/linux/presence_source_base.h"
#include "platform/linux/session_bus.h"

namespace quorvel::platform {

// DBUS_SYSTEM_BUS_ADDRESS, else the system bus's well-known socket.
std::string system_bus_address(const EnvLookup& env);

// A property's value (unboxed); null when it cannot be read.
BusReply bus_property(GDBusConnection* connection, const char* destination, const char* path,
                      const char* interface, const char* property);

// A presence source that follows peers on one bus, on the base's bus thread.
// Its subclass says which bus, what to follow and how to forget it; every
// callback and every method of the subclass below runs on the bus thread.
class BusPresenceSource : public PresenceSourceBase {
  protected:
    BusPresenceSource() : PresenceSourceBase(FollowOn::BusThread) {}
    ~BusPresenceSource() override = default;

    // The bus's address; none when this session names none.
    virtual std::optional<std::string> bus_address() const = 0;
    // Subscribes, then reads the first state (so no change is missed): None
    // when following, NotOffered when the peer is not there.
    virtual SourceProblem follow_peer(std::chrono::milliseconds away_after) = 0;
    // Undoes what follow_peer asked of the peer, before the connection closes.
    virtual void unfollow_peer() {}

    // The connection, for the subclass's calls on the bus thread.
    GDBusConnection* connection() const { return connection_.get(); }

    using SignalHandler = std::function<void(GVariant* params)>;
    // A signal subscription (null filters match anything), ended at stop.
    void subscribe(const char* sender, const char* interface, const char* member, const char* path,
                   const char* arg0, SignalHandler handler);
    using OwnerHandler =
        std::function<void(std::string_view old_owner, std::string_view new_owner)>;
    // Each change of the owner of `name` (empty: none).
    void watch_owner(const char* name, OwnerHandler handler);

    // Runs `work` on the bus thread later, never waiting for it; dropped once stopping.
    void post(std::function<void()> work);

    // Guards the subclass's state that the getters read from other threads.
    mutable std::mutex state_mu_;

  private:
    SourceProblem open(std::chrono::milliseconds away_after) final;
    void close() final;

    BusConnection connection_;
    // Kept until the next open: the loop that could still call them ends after close.
    std::list<SignalHandler> handlers_;
    std::vector<guint> subscriptions_;
    gulong closed_handler_ = 0;
    // post() reaches the loop through its own reference, never waiting on start or stop.
    std::mutex post_mu_;
    GMainContext* post_context_ = nullptr;
};

}  // namespace quorvel::platform
