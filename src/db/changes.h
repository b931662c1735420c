// Typed notices of what was written. The shared connection learns from SQLite
// which tables a hold of its lock wrote and, once the lock is free, tells every
// subscriber which kinds of data changed: a cache subscribes once, and no
// command has to remember to mark it stale.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::db {

// One kind of stored data; the tables each stands for are in changes.cpp.
enum class Change : uint32_t {
    Apps = 1u << 0,
    Limits = 1u << 1,  // the limit columns of apps: limits, extensions, days, block modes
    Usage = 1u << 2,
    Schedules = 1u << 3,
    Blocklist = 1u << 4,
    Settings = 1u << 5,
    Focus = 1u << 6,
    SiteTime = 1u << 7,
    ContextRules = 1u << 8,
    Insights = 1u << 9,
    Visits = 1u << 10,
};

// A set of kinds, as bits.
class Changes {
  public:
    constexpr Changes() = default;
    // Implicit: one kind is a set of one.
    constexpr Changes(Change change) : bits_(static_cast<uint32_t>(change)) {}

    static constexpr Changes all() {
        return from_bits((static_cast<uint32_t>(Change::Visits) << 1) - 1);
    }
    static constexpr Changes from_bits(uint32_t bits) {
        Changes changes;
        changes.bits_ = bits;
        return changes;
    }

    constexpr uint32_t bits() const { return bits_; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool has(Change change) const { return (bits_ & static_cast<uint32_t>(change)) != 0; }
    constexpr bool intersects(Changes other) const { return (bits_ & other.bits_) != 0; }

    constexpr Changes operator|(Changes other) const { return from_bits(bits_ | other.bits_); }
    constexpr Changes& operator|=(Changes other) {
        bits_ |= other.bits_;
        return *this;
    }
    friend constexpr bool operator==(Changes, Changes) = default;

  private:
    uint32_t bits_ = 0;
};

constexpr Changes operator|(Change a, Change b) {
    return Changes(a) | b;
}

// What a write to `table` changed. A table not named here counts as every
// kind: a table added later is over-reported until it is named, never missed.
Changes changes_of_table(std::string_view table);

// The kinds' names joined by '|' ("apps|limits"), for logs and test messages.
std::string to_string(Changes changes);

// One listener's place in a ChangeNotices list. Dropping it, or `reset`, ends
// it: once that returns the listener is neither running on another thread nor
// called again. Must not be ended under a lock the listener takes.
class ChangeSubscription {
  public:
    struct Entry;
    struct State;

    ChangeSubscription() = default;
    ChangeSubscription(std::weak_ptr<State> state, std::shared_ptr<Entry> entry);
    ChangeSubscription(ChangeSubscription&& other) noexcept = default;
    ChangeSubscription& operator=(ChangeSubscription&& other) noexcept;
    ChangeSubscription(const ChangeSubscription&) = delete;
    ChangeSubscription& operator=(const ChangeSubscription&) = delete;
    ~ChangeSubscription() { reset(); }

    void reset();
    bool active() const { return entry_ != nullptr; }

  private:
    std::weak_ptr<State> state_;
    std::shared_ptr<Entry> entry_;
};

class ChangeNotices {
  public:
    using Listener = std::function<void(Changes changes)>;

    ChangeNotices();

    // `listener` hears of every published set that shares a kind with
    // `interest`, and is given the whole set.
    [[nodiscard]] ChangeSubscription subscribe(Changes interest, Listener listener);

    // Calls the interested listeners on this thread, in the order they
    // subscribed. A listener may take the database lock, publish or subscribe;
    // one that throws is logged and the others still hear.
    void publish(Changes changes);

  private:
    std::shared_ptr<ChangeSubscription::State> state_;
};

}  // namespace quorvel::db
