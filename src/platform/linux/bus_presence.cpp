/*
 * Gives presence sources that follow a peer on D-Bus their shared connection handling. open finds
 * the bus address, keeps its own reference to the bus thread's context for post, and then, in one
 * call run on the bus thread, connects, hooks the connection's "closed" signal to lose and lets
 * the subclass's follow_peer subscribe. subscribe and watch_owner store each handler in a list
 * whose elements never move, because GDBus keeps a raw pointer to each one. close first drops the
 * post context so that later posts are discarded. It then undoes following and unsubscribes on the
 * bus thread, and only after that releases the connection.
 */
#include "platform/linux/bus_presence.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "common/log.h"

namespace quorvel::platform {
namespace {

void log_thrown(std::string_view source, const std::exception& e) {
    log::get("presence")->error("{}: {}", source, e.what());
}

}  // namespace

// An unset variable and an empty one both fall back to the well-known socket.
std::string system_bus_address(const EnvLookup& env) {
    if (auto address = env("DBUS_SYSTEM_BUS_ADDRESS"); address && !address->empty()) {
        return *address;
    }
    return "unix:path=/run/dbus/system_bus_socket";
}

BusReply bus_property(GDBusConnection* connection, const char* destination, const char* path,
                      const char* interface, const char* property) {
    // Null when the call fails; otherwise the one variant in the "(v)" reply is taken out by
    // g_variant_get, which hands back its own reference for the returned BusReply to hold.
    auto reply = bus_call(connection, destination, path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", interface, property), "(v)");
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return BusReply(value);
}

SourceProblem BusPresenceSource::open(std::chrono::milliseconds away_after) {
    auto address = bus_address();
    // With no address, nothing is connected and post stays unable to reach the loop.
    if (!address) return SourceProblem::NotOffered;
    // The previous open's handlers are freed only here, after close has ended their subscriptions.
    handlers_.clear();
    {
        std::lock_guard lock(post_mu_);
        post_context_ = g_main_context_ref(bus().context());
    }
    // Stays NotOffered when connecting fails, since the lambda returns before follow_peer.
    SourceProblem followed = SourceProblem::NotOffered;
    // Connected on the bus thread, so the connection's own signals land there too.
    bus().run([&] {
        connection_ = connect_bus(*address);
        if (!connection_) return;
        // The "+" turns the captureless lambda into a plain function pointer for G_CALLBACK;
        // `this` is the user data, so close must disconnect the handler while the source is still
        // alive.
        closed_handler_ = g_signal_connect(
            connection_.get(), "closed",
            G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
                static_cast<BusPresenceSource*>(self)->lose("the bus connection closed");
            }),
            this);
        // follow_peer runs only after the closed handler is in place, so a drop during following
        // still reaches lose.
        followed = follow_peer(away_after);
    });
    return followed;
}

void BusPresenceSource::close() {
    {
        std::lock_guard lock(post_mu_);
        // Cleared first, so any post made from here on returns without queuing work.
        if (post_context_ != nullptr) g_main_context_unref(post_context_);
        post_context_ = nullptr;
    }
    bus().run([this] {
        GDBusConnection* c = connection_.get();
        if (c != nullptr) {
            // A closed connection cannot carry calls to the peer, so unfollowing is skipped then.
            if (!g_dbus_connection_is_closed(c)) unfollow_peer();
            for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(c, id);
            if (closed_handler_ != 0) g_signal_handler_disconnect(c, closed_handler_);
        }
        subscriptions_.clear();
        closed_handler_ = 0;
        forget();
    });
    // Released only after run has returned, that is, after the bus thread has removed every
    // subscription and the closed handler.
    connection_.reset();
}

void BusPresenceSource::subscribe(const char* sender, const char* interface, const char* member,
                                  const char* path, const char* arg0, SignalHandler handler) {
    // std::list keeps each element's address when more are pushed, so &handlers_.back() stays
    // valid; a vector could move earlier handlers.
    handlers_.push_back(std::move(handler));
    guint id = g_dbus_connection_signal_subscribe(
        connection_.get(), sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* params, gpointer data) {
            // Exceptions are caught here so they do not unwind through GLib's C dispatch code.
            try {
                (*static_cast<SignalHandler*>(data))(params);
            } catch (const std::exception& e) {
                log_thrown("a bus signal", e);
            }
        },
        &handlers_.back(), nullptr);
    subscriptions_.push_back(id);
}

void BusPresenceSource::watch_owner(const char* name, OwnerHandler handler) {
    // The arg0 filter is the watched name, so only that name's NameOwnerChanged signals arrive.
    subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
              "/org/freedesktop/DBus", name, [handler = std::move(handler)](GVariant* params) {
                  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) return;
                  const char* old_owner = "";
                  const char* new_owner = "";
                  // "&s" borrows the strings from params, so the views given to handler are valid
                  // only during the call; old "" with new ":1.5" means the name just gained an
                  // owner.
                  g_variant_get(params, "(&s&s&s)", nullptr, &old_owner, &new_owner);
                  handler(old_owner, new_owner);
              });
}

void BusPresenceSource::post(std::function<void()> work) {
    struct Posted {
        BusPresenceSource* self;
        std::function<void()> work;
    };
    GMainContext* context = nullptr;
    {
        std::lock_guard lock(post_mu_);
        if (post_context_ == nullptr) return;
        // An extra reference taken under the lock keeps the context alive for the invoke even if
        // close unrefs post_context_ right after the unlock.
        context = g_main_context_ref(post_context_);
    }
    // Runs at once when called on the bus thread: no lock is held here.
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* posted = static_cast<Posted*>(data);
            // Work that reaches the loop once stopping has begun is skipped, but its Posted is
            // still deleted by the destroy notify.
            if (!posted->self->stopping()) {
                try {
                    posted->work();
                } catch (const std::exception& e) {
                    log_thrown(posted->self->name(), e);
                }
            }
            return G_SOURCE_REMOVE;
        },
        new Posted{this, std::move(work)},
        [](gpointer data) { delete static_cast<Posted*>(data); });
    g_main_context_unref(context);
}

}  // namespace quorvel::platform
