#include "platform/linux/foreground_source_base.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "common/log.h"
#include "common/periodic_thread.h"

namespace quorvel::platform {

SourceProblem ForegroundSourceBase::start(std::function<void()> changed) {
    std::lock_guard life(life_mu_);
    if (running_) return state().problem;
    changed_ = std::move(changed);
    stopping_ = false;
    {
        std::lock_guard lock(mu_);
        state_ = {};
    }
    const std::string thread_name = "quorvel-" + std::string(name());
    if (on_ == FollowOn::BusThread) bus_ = std::make_unique<BusThread>(thread_name);
    SourceProblem opened;
    {
        std::lock_guard held(open_mu_);
        opened = open();
    }
    // Its peer left while it opened.
    if (opened == SourceProblem::None && lost()) opened = SourceProblem::NotOffered;
    if (opened == SourceProblem::None && on_ == FollowOn::OwnThread) {
        stop_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!stop_fd_.valid()) opened = SourceProblem::NotOffered;
    }
    if (opened == SourceProblem::None) {
        {
            // A wait open() found stays.
            std::lock_guard lock(mu_);
            if (state_.problem == SourceProblem::NotOffered) state_.problem = SourceProblem::None;
        }
        announced_ = true;
        if (on_ == FollowOn::OwnThread) {
            auto thread = spawn_named_thread(thread_name, [this] { run_follow(); });
            if (thread) {
                thread_ = std::move(*thread);
            } else {
                log::get("app_monitor")->warn("{}: {}", name(), thread.error().message());
                opened = SourceProblem::NotOffered;
            }
        }
    }
    if (opened == SourceProblem::None) {
        running_ = true;
        return opened;
    }
    announced_ = false;
    stopping_ = true;
    {
        std::lock_guard held(open_mu_);
        close();
    }
    if (bus_) bus_->stop();
    bus_.reset();
    stop_fd_.reset();
    std::lock_guard lock(mu_);
    front_.reset();
    unreadable_ = false;
    // What it waits for stays, for the caller to tell.
    if (opened != SourceProblem::Waiting) state_ = {opened, {}};
    return opened;
}

void ForegroundSourceBase::stop() {
    std::lock_guard life(life_mu_);
    if (!running_) return;
    stopping_ = true;
    announced_ = false;
    if (thread_.joinable()) {
        uint64_t one = 1;
        while (::write(stop_fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    {
        std::lock_guard held(open_mu_);
        close();
    }
    if (bus_) bus_->stop();
    bus_.reset();
    stop_fd_.reset();
    running_ = false;
    std::lock_guard lock(mu_);
    front_.reset();
    unreadable_ = false;
    if (state_.problem != SourceProblem::Lost) state_ = {SourceProblem::NotOffered, {}};
}

SourceState ForegroundSourceBase::state() const {
    std::lock_guard lock(mu_);
    return state_;
}

std::optional<ForegroundSample> ForegroundSourceBase::current() {
    std::lock_guard lock(mu_);
    return front_;
}

bool ForegroundSourceBase::front_is_unreadable() const {
    std::lock_guard lock(mu_);
    return unreadable_;
}

void ForegroundSourceBase::publish(std::optional<ForegroundSample> front, bool unreadable) {
    {
        std::lock_guard lock(mu_);
        front_ = std::move(front);
        unreadable_ = unreadable;
    }
    tell();
}

void ForegroundSourceBase::set_waiting(std::string message) {
    std::lock_guard lock(mu_);
    if (state_.problem != SourceProblem::Lost)
        state_ = {SourceProblem::Waiting, std::move(message)};
}

void ForegroundSourceBase::set_serving() {
    std::lock_guard lock(mu_);
    if (state_.problem != SourceProblem::Lost) state_ = {SourceProblem::None, {}};
}

void ForegroundSourceBase::lose(std::string_view why) {
    if (stopping_) return;
    {
        std::lock_guard lock(mu_);
        if (state_.problem == SourceProblem::Lost) return;
        state_ = {SourceProblem::Lost, {}};
        front_.reset();
        unreadable_ = false;
    }
    if (!why.empty()) log::get("app_monitor")->info("{}: {}", name(), why);
    tell();
}

bool ForegroundSourceBase::lost() const {
    std::lock_guard lock(mu_);
    return state_.problem == SourceProblem::Lost;
}

void ForegroundSourceBase::run_follow() {
    try {
        follow();
    } catch (const std::exception& e) {
        log::get("app_monitor")->error("{}: {}", name(), e.what());
        lose({});
    } catch (...) {
        log::get("app_monitor")->error("{}: unknown exception", name());
        lose({});
    }
}

void ForegroundSourceBase::tell() const {
    if (announced_ && changed_) changed_();
}

}  // namespace quorvel::platform
