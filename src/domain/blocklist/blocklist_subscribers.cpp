#include "domain/blocklist/blocklist_subscribers.h"

#include <algorithm>
#include <cstdint>

#include "platform/wake_event.h"

namespace quorvel::domain {

namespace detail {

struct BlocklistChannel {
    std::mutex mu;
    std::condition_variable cv;
    size_t queued = 0;
    bool receiver_alive = true;
    // Signalled while a notice waits, so a stream can sleep on it beside its socket.
    platform::WakeEvent wake;

    // Under `mu`.
    void queue() {
        ++queued;
        wake.signal();
    }
    void take() {
        --queued;
        if (queued == 0) wake.clear();
    }
};

}  // namespace detail

BlocklistReceiver::BlocklistReceiver(std::shared_ptr<detail::BlocklistChannel> channel)
    : channel_(std::move(channel)) {}

BlocklistReceiver::~BlocklistReceiver() {
    if (!channel_) return;  // moved from
    std::lock_guard lock(channel_->mu);
    channel_->receiver_alive = false;
}

bool BlocklistReceiver::receive_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(channel_->mu);
    if (!channel_->cv.wait_for(lock, timeout, [this] { return channel_->queued > 0; })) {
        return false;
    }
    channel_->take();
    return true;
}

bool BlocklistReceiver::try_receive() {
    std::lock_guard lock(channel_->mu);
    if (channel_->queued == 0) return false;
    channel_->take();
    return true;
}

int BlocklistReceiver::wake_fd() const {
    return channel_->wake.fd();
}

size_t BlocklistReceiver::pending() const {
    std::lock_guard lock(channel_->mu);
    return channel_->queued;
}

BlocklistSubscribers::Subscription BlocklistSubscribers::subscribe() {
    auto channel = std::make_shared<detail::BlocklistChannel>();
    uint64_t id = next_id_.fetch_add(1);
    {
        std::lock_guard lock(mu_);
        entries_.push_back({id, channel});
    }
    return {id, BlocklistReceiver(std::move(channel))};
}

void BlocklistSubscribers::unsubscribe(uint64_t id) {
    std::lock_guard lock(mu_);
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void BlocklistSubscribers::notify_blocklist_changed() {
    std::lock_guard lock(mu_);
    std::erase_if(entries_, [](const Entry& e) {
        bool offered = false;
        {
            std::lock_guard channel_lock(e.channel->mu);
            if (!e.channel->receiver_alive) return true;
            if (e.channel->queued < kChannelCapacity) {
                e.channel->queue();
                offered = true;
            }
        }
        if (offered) e.channel->cv.notify_one();
        return false;
    });
}

size_t BlocklistSubscribers::size() const {
    std::lock_guard lock(mu_);
    return entries_.size();
}

}  // namespace quorvel::domain
