// The address-bar reader: while reading is on, it looks every few seconds at
// the browser window in front, turns the address shown into a site and
// credits the time that site stays in front to the local day, in pieces: when
// the site or address changes, at least every 30 seconds while it stays, and
// when no site can be read any more.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "domain/browser_extension/heartbeat.h"
#include "domain/foreground/latest_foreground.h"
#include "platform/address_bar.h"
#include "services/address_bar_reader/switch.h"
#include "services/service.h"

namespace quorvel::services {

// The pause after each look.
inline constexpr std::chrono::milliseconds kAddressBarPeriod{3000};
// The browser extension's report of its active tab is believed this long; it
// reports once a minute and at every change.
inline constexpr std::chrono::seconds kExtensionTabFresh{90};
// A site that stays in front is written once this many seconds have gathered.
inline constexpr int64_t kSiteWriteSeconds = 30;

struct AddressBarReaderDeps {
    // The foreground reader is `service.platform.foreground` (null: nothing is
    // ever in front), asked only when the monitor has left no recent sample in
    // `latest_foreground`; the pause goes through `service.sleeper`.
    ServiceDeps service;
    // The monitor's latest sample; null: the reader always samples for itself.
    std::shared_ptr<const domain::LatestForeground> latest_foreground = nullptr;
    // Read at every look; must outlive the reader.
    const AddressBarSwitch& reading;
    // Null: no address is ever found. Used on the reader's thread only.
    platform::AddressBarSource* address_bar = nullptr;
    // The browser extension's reports, preferred to `address_bar` for a
    // browser whose extension reported lately; null: never asked.
    const domain::ExtensionHeartbeat* extension = nullptr;
    std::chrono::milliseconds period = kAddressBarPeriod;
    std::function<std::chrono::steady_clock::time_point()> monotonic_now = [] {
        return std::chrono::steady_clock::now();
    };
};

class AddressBarReader final : public Service {
  public:
    explicit AddressBarReader(AddressBarReaderDeps deps);
    ~AddressBarReader() override;
    AddressBarReader(const AddressBarReader&) = delete;
    AddressBarReader& operator=(const AddressBarReader&) = delete;

    std::string_view name() const override { return "address_bar_reader"; }
    // Starts the "quorvel-address-bar-reader" thread.
    Result<void> start() override;
    // Joins the thread, then writes the seconds of the site in front so far
    // (none while reading is off).
    void stop() override;

    // One look: `now` is the monotonic instant of its start, `today` the local
    // date ("%Y-%m-%d") the seconds written by it go to.
    void tick(std::chrono::steady_clock::time_point now, std::string_view today);

  private:
    // The site in front since `since` (the look that began it or last wrote it).
    struct Period {
        std::string address;
        std::string domain;
        std::chrono::steady_clock::time_point since;
    };
    struct Site {
        std::string address;
        std::string domain;
    };

    std::optional<Site> read_site(std::chrono::steady_clock::time_point now);
    // What is in front at `now`: the monitor's recent sample, else our own.
    std::optional<platform::ForegroundSample> foreground(std::chrono::steady_clock::time_point now);
    // Writes the period's seconds up to `now`.
    void write(const Period& period, std::chrono::steady_clock::time_point now,
               std::string_view today);
    void run();
    // The pause after a look; false when the reader is to end.
    bool pause();

    AddressBarReaderDeps deps_;

    std::mutex tick_mu_;  // tick() runs on one thread at a time
    std::optional<Period> pending_;
    // Whether the last look found reading on, so that its start is seen.
    bool reading_ = false;

    std::mutex thread_mu_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace quorvel::services
