// The one shape of a background service: built from a small set of
// dependencies, started and stopped any number of times (both idempotent),
// with its periodic work in a tick that tests can call directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/json.h"
#include "common/periodic_thread.h"
#include "common/result.h"
#include "db/database.h"
#include "platform/facilities.h"

namespace quorvel::services {

// Sends an app-wide event to the page; false when it could not be sent.
using EventSink = std::function<bool(std::string_view event, const Json& payload)>;

// What a service is built from. The wall clock is the process's injectable
// one (common/clock.h).
struct ServiceDeps {
    db::DbHandle db;
    platform::Facilities& platform;
    // Waits of the service's own (countdowns, close waits); scaled down in tests.
    Sleeper& sleeper;
    EventSink emit;
};

class Service {
  public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;
    // A started service stays started.
    virtual Result<void> start() = 0;
    // Joins the service's threads; stopping a stopped service does nothing.
    virtual void stop() = 0;
};

// A service that serves on a loopback port once started.
class ListeningService : public Service {
  public:
    // 0 until started.
    virtual uint16_t port() const = 0;
};

}  // namespace quorvel::services
