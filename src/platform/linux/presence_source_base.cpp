/*
 * Runs the shared start and stop of every presence source, each under life_mu_, so two of them
 * never overlap. start sets problem_ to None before open(), so a lose() during open is caught by
 * its compare-exchange and turns the start into NotOffered. After a successful open it makes the
 * stop eventfd and follow thread (OwnThread) or keeps the bus thread (BusThread); any failure is
 * undone in the same order stop() uses. problem_ and the stopping_ and announced_ flags are
 * atomics, because lose() and notify() run on the follow or bus thread.
 */
#include "platform/linux/presence_source_base.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <utility>

#include "common/log.h"
#include "common/periodic_thread.h"

namespace quorvel::platform {

SourceProblem PresenceSourceBase::start(std::chrono::milliseconds away_after,
                                        std::function<void()> changed) {
    std::lock_guard life(life_mu_);
    // A second start while running reopens nothing and reports the current state, e.g. Lost if the
    // peer has left since.
    if (running_) return problem_.load();
    changed_ = std::move(changed);
    stopping_ = false;
    // Serving while it opens, so that a loss meanwhile is seen below.
    problem_ = SourceProblem::None;
    const std::string thread_name = "quorvel-" + std::string(name());
    if (on_ == FollowOn::BusThread) bus_ = std::make_unique<BusThread>(thread_name);
    SourceProblem opened = open(away_after);
    // Its peer left while it opened.
    if (opened == SourceProblem::None && problem_ == SourceProblem::Lost) {
        opened = SourceProblem::NotOffered;
    }
    if (opened == SourceProblem::None && on_ == FollowOn::OwnThread) {
        stop_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!stop_fd_.valid()) opened = SourceProblem::NotOffered;
    }
    if (opened == SourceProblem::None) {
        // Set before the follow thread starts, so changes that thread sees are passed to the
        // owner.
        announced_ = true;
        if (on_ == FollowOn::OwnThread) {
            auto thread = spawn_named_thread(thread_name, [this] { run_follow(); });
            if (thread) {
                thread_ = std::move(*thread);
            } else {
                log::get("presence")->warn("{}: {}", name(), thread.error().message());
                opened = SourceProblem::NotOffered;
            }
        }
    }
    if (opened == SourceProblem::None) {
        running_ = true;
        return opened;
    }
    // stopping_ is raised first, so a lose() fired while close() tears things down is ignored.
    announced_ = false;
    stopping_ = true;
    close();
    if (bus_) bus_->stop();
    bus_.reset();
    stop_fd_.reset();
    // problem_ ends as the reason start failed, not as None.
    problem_ = opened;
    return opened;
}

void PresenceSourceBase::stop() {
    std::lock_guard life(life_mu_);
    if (!running_) return;
    stopping_ = true;
    announced_ = false;
    if (thread_.joinable()) {
        uint64_t one = 1;
        // Writing 1 makes the eventfd readable, which follow() waits for; an interrupted write is
        // retried, then join waits for follow() to return.
        while (::write(stop_fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    // close() runs after the follow thread has ended but while the bus thread still runs, as
    // close() requires.
    close();
    if (bus_) bus_->stop();
    bus_.reset();
    stop_fd_.reset();
    running_ = false;
    // A loss stays told.
    SourceProblem serving = SourceProblem::None;
    // Only None becomes NotOffered; a Lost set earlier is kept.
    problem_.compare_exchange_strong(serving, SourceProblem::NotOffered);
}

void PresenceSourceBase::lose(std::string_view why) {
    if (stopping_) return;
    SourceProblem serving = SourceProblem::None;
    // Only the first caller moves None to Lost; later calls, or a call after a failed start,
    // return at once.
    if (!problem_.compare_exchange_strong(serving, SourceProblem::Lost)) return;
    if (!why.empty()) log::get("presence")->info("{}: {}", name(), why);
    forget();
    notify();
}

void PresenceSourceBase::notify() const {
    if (announced_ && changed_) changed_();
}

void PresenceSourceBase::run_follow() {
    try {
        follow();
    } catch (const std::exception& e) {
        log::get("presence")->error("{}: {}", name(), e.what());
        // The empty reason avoids logging the failure a second time.
        lose({});
    } catch (...) {
        log::get("presence")->error("{}: unknown exception", name());
        lose({});
    }
}

}  // namespace quorvel::platform
