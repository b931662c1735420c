/*
 * Runs the reader's loop on its own thread and turns each look into time credits. tick samples the
 * program in front, and read_site takes the extension's tab or else the accessibility tree.
 * pending_ holds the open period until a site change, the 30-second mark, a failed read or stop()
 * writes it through add_site_time. tick_mu_ guards pending_ and reading_, so stop()'s last write
 * cannot overlap a look; thread_mu_ guards only the thread handle.
 */
#include "services/address_bar_reader/address_bar_reader.h"

#include <exception>

#include "common/clock.h"
#include "common/log.h"
#include "domain/foreground/program_key.h"
#include "services/address_bar_reader/address.h"
#include "services/address_bar_reader/address_search.h"
#include "services/address_bar_reader/site_time.h"

namespace quorvel::services {

namespace {

// Whole seconds from `since` to `now`, never negative; the fraction is dropped.
int64_t elapsed_seconds(std::chrono::steady_clock::time_point since,
                        std::chrono::steady_clock::time_point now) {
    // monotonic_now can be replaced, so `now` may not be after `since`; this returns 0 rather than
    // a negative count.
    if (now <= since) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

}  // namespace

AddressBarReader::AddressBarReader(AddressBarReaderDeps deps) : deps_(std::move(deps)) {}

AddressBarReader::~AddressBarReader() {
    stop();
}

Result<void> AddressBarReader::start() {
    std::lock_guard lock(thread_mu_);
    // A second start while the thread runs does nothing and is not an error.
    if (thread_.joinable()) return {};
    // Cleared so that a reader stopped earlier can start again; left true, pause() would end the
    // new loop after its first look.
    stopping_ = false;
    auto thread = spawn_named_thread("quorvel-address-bar-reader", [this] { run(); });
    if (!thread) return AppError::internal("failed to spawn address-bar-reader thread");
    thread_ = std::move(*thread);
    return {};
}

void AddressBarReader::stop() {
    std::thread finished;
    {
        std::lock_guard lock(thread_mu_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        // The handle is moved out under the lock and joined outside it, so a concurrent start()
        // does not wait on the join.
        finished = std::move(thread_);
    }
    // Wakes the pause so the join does not wait out the rest of the period.
    deps_.service.sleeper.wake();
    finished.join();
    // After the join no look can run, so this last write counts the seconds up to stop time, not
    // just to the last look.
    std::lock_guard lock(tick_mu_);
    if (pending_ && deps_.reading.reading_enabled()) {
        write(*pending_, deps_.monotonic_now(), today_ymd());
    }
    pending_.reset();
}

void AddressBarReader::run() {
    // do-while: the first look happens at once, before any pause.
    do {
        // A look that throws is logged and the loop goes on, so one bad read does not end the
        // thread.
        try {
            tick(deps_.monotonic_now(), today_ymd());
        } catch (const std::exception& e) {
            log::get("address_bar_reader")->error("address-bar look failed: {}", e.what());
        }
    } while (pause());
}

bool AddressBarReader::pause() {
    // One wait: the reader's own stop wakes it, and a cancelled sleeper means
    // the process is ending.
    return deps_.service.sleeper.sleep_for(deps_.period, [this] { return stopping_.load(); });
}

std::optional<platform::ForegroundSample> AddressBarReader::foreground(
    std::chrono::steady_clock::time_point now) {
    if (deps_.latest_foreground) {
        if (auto latest = deps_.latest_foreground->recent(now)) return std::move(latest->sample);
    }
    return domain::sample_foreground(deps_.service.platform.foreground.get());
}

std::optional<AddressBarReader::Site> AddressBarReader::read_site(
    std::chrono::steady_clock::time_point now) {
    auto sample = foreground(now);
    if (!sample || !is_browser_stem(sample->exe_stem)) return std::nullopt;
    // The extension knows its tab for certain; the window's text is read
    // only when no window of this kind of browser has reported focus lately.
    if (auto family = browser_family(sample->exe_stem); family && deps_.extension != nullptr) {
        // Passes now minus kExtensionTabFresh as the oldest report to accept.
        if (auto tab = deps_.extension->focused_tab(*family, now - kExtensionTabFresh)) {
            auto domain = url_to_domain(tab->site);
            // A fresh tab whose site gives no domain ends the look with no site; the accessibility
            // tree is not tried then.
            if (!domain) return std::nullopt;
            return Site{tab->site, std::move(*domain)};
        }
    }
    auto address = read_address(deps_.address_bar, sample->pid);
    if (!address) return std::nullopt;
    auto domain = url_to_domain(*address);
    if (!domain) return std::nullopt;
    return Site{std::move(*address), std::move(*domain)};
}

void AddressBarReader::write(const Period& period, std::chrono::steady_clock::time_point now,
                             std::string_view today) {
    add_site_time(deps_.service.db, period.domain, elapsed_seconds(period.since, now), today);
}

void AddressBarReader::tick(std::chrono::steady_clock::time_point now, std::string_view today) {
    std::lock_guard lock(tick_mu_);
    // Off drops what gathered since the last write.
    if (!deps_.reading.reading_enabled()) {
        pending_.reset();
        reading_ = false;
        return;
    }
    if (!reading_) {
        // Accessibility is turned on once per stretch of reading: at the first look, or the first
        // look after reading was off.
        reading_ = true;
        if (deps_.address_bar != nullptr) deps_.address_bar->turn_accessibility_on();
    }
    auto site = read_site(now);
    if (!site) {
        // A failed read closes the period, and its seconds up to this look are written.
        if (pending_) write(*pending_, now, today);
        pending_.reset();
        return;
    }
    if (!pending_) {
        pending_ = Period{std::move(site->address), std::move(site->domain), now};
        return;
    }
    // The same domain with another address also closes the period, so the seconds are split into
    // two writes but all go to that domain.
    if (site->domain != pending_->domain || site->address != pending_->address) {
        write(*pending_, now, today);
        pending_ = Period{std::move(site->address), std::move(site->domain), now};
        return;
    }
    // With the 3-second period and since at 0 s, the look at 30 s writes 30 seconds; since then
    // moves to now, so the next write counts only new seconds.
    if (elapsed_seconds(pending_->since, now) >= kSiteWriteSeconds) {
        write(*pending_, now, today);
        pending_->since = now;
    }
}

}  // namespace quorvel::services
