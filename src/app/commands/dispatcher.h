// The single handler of the page's command calls: matches the name, decodes
// the arguments, runs the body and answers exactly once.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "app/commands/command.h"

namespace quorvel::app {

// Every command, in one table; each area contributes its entries.
std::span<const CommandEntry> command_table();

// For the page's API layer: every command's name, argument keys and types, where
// its body runs (Runs) and answer type; every event's name and payload type; and, key by key, every
// record those types name; and the kinds of change the data-changed event names.
Json command_manifest();

// A few worker threads for the commands that run off the event loop. Tasks
// spawned ordered run one at a time, in the order spawned; the others run as
// soon as a thread is free. Everything queued runs before the pool is gone.
class TaskPool {
  public:
    explicit TaskPool(size_t threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void spawn(std::function<void()> task);
    void spawn_ordered(std::function<void()> task);

  private:
    void work();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::deque<std::function<void()>> ordered_;
    bool ordered_running_ = false;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

class Dispatcher final : public shell::CommandSink {
  public:
    Dispatcher(CommandEnv env, std::span<const CommandEntry> table, size_t workers = 4);

    // True when the name is a command: the call has been answered, or, for a
    // command that runs off the caller's thread (see Runs), will be answered
    // exactly once from a worker. False: nothing was answered.
    bool invoke(const CommandCall& call, ReplyFn reply) override;

    const CommandEntry* find(std::string_view name) const;

  private:
    CommandEnv env_;
    std::span<const CommandEntry> table_;
    // Entries by name length, so most names are refused without a comparison.
    std::vector<std::vector<const CommandEntry*>> by_length_;
    TaskPool pool_;
};

}  // namespace quorvel::app
