// The browser extension's open change streams and the notice that wakes them:
// each stream owns a bounded channel of empty messages.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvel::domain {

namespace detail {
struct BlocklistChannel;
}  // namespace detail

// The receiving end of one stream's channel. Dropping it tells the next
// notification that the stream is gone.
class BlocklistReceiver {
  public:
    explicit BlocklistReceiver(std::shared_ptr<detail::BlocklistChannel> channel);
    ~BlocklistReceiver();
    BlocklistReceiver(BlocklistReceiver&& other) noexcept = default;
    BlocklistReceiver& operator=(BlocklistReceiver&&) = delete;
    BlocklistReceiver(const BlocklistReceiver&) = delete;
    BlocklistReceiver& operator=(const BlocklistReceiver&) = delete;

    // Takes one waiting message, waiting at most `timeout`; false when none came.
    bool receive_for(std::chrono::milliseconds timeout);
    // Takes one waiting message without waiting.
    bool try_receive();
    size_t pending() const;
    // Readable while a notice waits; -1 when the system gave no descriptor.
    int wake_fd() const;

  private:
    std::shared_ptr<detail::BlocklistChannel> channel_;
};

class BlocklistSubscribers {
  public:
    // A stream that does not read keeps at most this many notices.
    static constexpr size_t kChannelCapacity = 4;

    struct Subscription {
        uint64_t id;
        BlocklistReceiver receiver;
    };

    Subscription subscribe();
    // Removes every entry with this id.
    void unsubscribe(uint64_t id);
    // Offers one message to every stream without waiting: a full channel loses
    // it, a stream whose receiver is gone leaves the list.
    void notify_blocklist_changed();
    size_t size() const;

    // The stored blocklist changed (the streams are not told of that): what
    // is kept of it in memory is read again.
    void stored_list_changed() { stored_generation_.fetch_add(1); }
    uint64_t stored_list_generation() const { return stored_generation_.load(); }

  private:
    struct Entry {
        uint64_t id;
        std::shared_ptr<detail::BlocklistChannel> channel;
    };
    mutable std::mutex mu_;
    std::vector<Entry> entries_;
    std::atomic<uint64_t> next_id_{0};
    std::atomic<uint64_t> stored_generation_{0};
};

}  // namespace quorvel::domain
