/*
 * Builds a by-length name index over the command table, then answers each call by decoding its
 * arguments into a prepared call and running it either inline on the caller's thread (Runs::Main)
 * or as a task on a TaskPool, where ordered tasks run one at a time. run_guarded wraps every reply
 * so each call is answered exactly once, including when the body throws, returns without
 * answering, or its decoder throws. command_manifest separately walks the whole command and event
 * tables, collecting every named record shape into one shared ResultShapes.
 */
#include "app/commands/dispatcher.h"

#include <atomic>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "app/commands/event_table.h"
#include "app/data_changed.h"
#include "common/log.h"
#include "common/thread_name.h"

namespace quorvel::app {

namespace {

// How the manifest names where a command's body runs.
std::string_view runs_name(Runs runs) {
    // The switch covers all three values; the empty name after it is only reached for a value
    // outside the enum.
    switch (runs) {
        case Runs::Main:
            return "main";
        case Runs::Worker:
            return "worker";
        case Runs::Ordered:
            return "ordered";
    }
    return {};
}

// Every failure reply is the ok flag false plus an internal AppError's JSON, serialised to text.
CommandReply internal_error(std::string_view text) {
    return CommandReply{false, dump_json(AppError::internal(std::string(text)).to_json())};
}

// Decodes the call; a decoder that throws answers an internal error instead.
PreparedCall prepare(const CommandEntry& entry, const CommandCall& call) {
    // A decode failure becomes a prepared call that answers its error when run, so it goes through
    // the same guarded reply path and, for pooled commands, is answered from the worker like a
    // normal result.
    auto fail = [](std::string text) -> PreparedCall {
        return
            [text = std::move(text)](CommandEnv&, ReplyFn& reply) { reply(internal_error(text)); };
    };
    try {
        return entry.handler(call);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("command failed");
    }
}

// Runs the prepared call with a reply that answers once: a body that returns
// or throws without answering gets an internal error sent for it.
void run_guarded(const PreparedCall& run, CommandEnv& env, ReplyFn reply) {
    // The flag is shared by every copy of once, and exchange lets only the first reply through,
    // even when replies race from different threads.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    ReplyFn once = [reply = std::move(reply), answered](CommandReply r) {
        if (!answered->exchange(true)) reply(std::move(r));
    };
    try {
        run(env, once);
    } catch (const std::exception& e) {
        once(internal_error(e.what()));
    } catch (...) {
        once(internal_error("command failed"));
    }
    // The body must have answered by the time it returns: a copy of once kept and called later
    // finds the flag already set by this fallback, and its answer is dropped.
    if (!answered->load()) once(internal_error("command gave no answer"));
}

}  // namespace

// Each thread captures this, which is why the pool can be neither copied nor assigned.
TaskPool::TaskPool(size_t threads) {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

// stopping_ is set under mu_ so no worker can test the wait predicate and then miss the wake-up;
// join waits for every thread to drain the queues and return.
TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void TaskPool::spawn_ordered(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        ordered_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void TaskPool::work() {
    name_this_thread("quorvel-command");
    while (true) {
        std::function<void()> task;
        bool ordered = false;
        {
            std::unique_lock lock(mu_);
            // Ordered work is preferred over the plain queue, but only when no ordered task is
            // running on any thread; FIFO pops keep spawn order.
            auto ordered_ready = [&] { return !ordered_running_ && !ordered_.empty(); };
            // notify_one can wake a thread while an ordered task is still running; with the plain
            // queue empty the predicate is false and it sleeps again until the finishing thread's
            // notify_all.
            cv_.wait(lock, [&] { return stopping_ || !queue_.empty() || ordered_ready(); });
            if (ordered_ready()) {
                task = std::move(ordered_.front());
                ordered_.pop_front();
                ordered_running_ = ordered = true;
            } else if (!queue_.empty()) {
                task = std::move(queue_.front());
                queue_.pop_front();
            } else {
                // Stopping: ordered tasks still queued are left to the thread running theirs.
                return;
            }
        }
        // Exceptions are logged and swallowed so one failing task never ends a worker thread or
        // skips the ordered-flag reset below.
        try {
            task();
        } catch (const std::exception& e) {
            log::get("app")->error("command task failed: {}", e.what());
        } catch (...) {
            log::get("app")->error("command task failed");
        }
        // notify_all, since any waiting thread may take the next ordered task, and stopping
        // threads must recheck.
        if (ordered) {
            {
                std::lock_guard lock(mu_);
                ordered_running_ = false;
            }
            cv_.notify_all();
        }
    }
}

// Entries are kept as pointers into the span, so the table must outlive the dispatcher. Example: a
// name of length 11 lands in bucket 11 after resizing to 12 buckets.
Dispatcher::Dispatcher(CommandEnv env, std::span<const CommandEntry> table, size_t workers)
    : env_(env), table_(table), pool_(workers) {
    for (const CommandEntry& entry : table_) {
        if (by_length_.size() <= entry.name.size()) by_length_.resize(entry.name.size() + 1);
        by_length_[entry.name.size()].push_back(&entry);
    }
}

const CommandEntry* Dispatcher::find(std::string_view name) const {
    // A name longer than every command is refused without touching any bucket.
    if (name.size() >= by_length_.size()) return nullptr;
    for (const CommandEntry* entry : by_length_[name.size()]) {
        if (entry->name == name) return entry;
    }
    return nullptr;
}

bool Dispatcher::invoke(const CommandCall& call, ReplyFn reply) {
    const CommandEntry* entry = find(call.name);
    if (entry == nullptr) return false;
    // Main commands are decoded, run and answered before invoke returns.
    if (entry->runs == Runs::Main) {
        run_guarded(prepare(*entry, call), env_, std::move(reply));
        return true;
    }
    // Decoded here, so the task owns the body's arguments and nothing else of
    // the call (no copy of the argument object); a task dropped unrun still answers.
    PreparedCall run = prepare(*entry, call);
    ReplyFn once = shell::reply_once(std::move(reply), internal_error("command was dropped"));
    // The task captures this; pool_ is declared last, so it is destroyed first and joins its
    // threads while env_ is still alive.
    auto task = [this, run = std::move(run), once = std::move(once)]() mutable {
        run_guarded(run, env_, std::move(once));
    };
    if (entry->runs == Runs::Ordered) {
        pool_.spawn_ordered(std::move(task));
    } else {
        pool_.spawn(std::move(task));
    }
    return true;
}

// Lists command_table() itself, not any dispatcher's table; one ResultShapes is threaded through
// every result and payload call so each named record is gathered once into "records".
Json command_manifest() {
    ResultShapes shapes;
    Json commands = Json::array();
    for (const CommandEntry& entry : command_table()) {
        Json args = Json::array();
        for (const ArgInfo& a : entry.args) {
            args.push_back(Json{{"key", a.key}, {"type", a.type}});
        }
        commands.push_back(Json{{"name", entry.name},
                                {"args", std::move(args)},
                                {"runs", runs_name(entry.runs)},
                                {"result", entry.result(shapes)}});
    }
    Json events = Json::array();
    for (const EventEntry& event : event_table()) {
        events.push_back(Json{{"name", event.name}, {"payload", event.payload(shapes)}});
    }
    return Json{{"commands", std::move(commands)},
                {"events", std::move(events)},
                {"records", std::move(shapes.records)},
                // Named as the data-changed event names them, so the page's map of
                // stale reads is checked against what it hears.
                {"change_kinds", data_changed(db::Changes::all()).kinds}};
}

}  // namespace quorvel::app
