#include "app/commands/dispatcher.h"

#include <atomic>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "common/log.h"

namespace quorvel::app {

namespace {

// Guarantees one answer per call: a handler that returns or throws without
// answering gets an internal error sent for it.
ReplyFn answer_once(ReplyFn reply, std::shared_ptr<std::atomic<bool>> answered) {
    return [reply = std::move(reply), answered](CommandReply r) {
        if (!answered->exchange(true)) reply(std::move(r));
    };
}

void run_guarded(const CommandEntry& entry, CommandEnv& env, const CommandCall& call,
                 ReplyFn reply) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    ReplyFn once = answer_once(reply, answered);
    try {
        entry.handler(env, call, once);
    } catch (const std::exception& e) {
        once(CommandReply{false, dump_json(AppError::internal(e.what()).to_json())});
    } catch (...) {
        once(CommandReply{false, dump_json(AppError::internal("command failed").to_json())});
    }
    if (!answered->load()) {
        once(
            CommandReply{false, dump_json(AppError::internal("command gave no answer").to_json())});
    }
}

}  // namespace

TaskPool::TaskPool(size_t threads) {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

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

void TaskPool::work() {
    pthread_setname_np(pthread_self(), "quorvel-async");
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (const std::exception& e) {
            log::get("app")->error("async command task failed: {}", e.what());
        } catch (...) {
            log::get("app")->error("async command task failed");
        }
    }
}

Dispatcher::Dispatcher(CommandEnv env, std::span<const CommandEntry> table, size_t async_threads)
    : env_(env), table_(table), pool_(async_threads) {
    for (const CommandEntry& entry : table_) {
        if (by_length_.size() <= entry.name.size()) by_length_.resize(entry.name.size() + 1);
        by_length_[entry.name.size()].push_back(&entry);
    }
}

const CommandEntry* Dispatcher::find(std::string_view name) const {
    if (name.size() >= by_length_.size()) return nullptr;
    for (const CommandEntry* entry : by_length_[name.size()]) {
        if (entry->name == name) return entry;
    }
    return nullptr;
}

bool Dispatcher::invoke(const CommandCall& call, ReplyFn reply) {
    const CommandEntry* entry = find(call.name);
    if (entry == nullptr) return false;
    if (entry->mode == CommandMode::Sync) {
        run_guarded(*entry, env_, call, std::move(reply));
        return true;
    }
    // The task owns copies of everything the call refers to.
    auto args = call.args != nullptr ? std::make_shared<Json>(*call.args) : nullptr;
    bool raw = call.raw_bytes;
    pool_.spawn([this, entry, args, raw, reply = std::move(reply)]() mutable {
        CommandCall owned{entry->name, args.get(), raw};
        run_guarded(*entry, env_, owned, std::move(reply));
    });
    return true;
}

Json command_manifest() {
    Json commands = Json::array();
    for (const CommandEntry& entry : command_table()) {
        Json args = Json::array();
        for (const ArgInfo& a : entry.args) {
            args.push_back(Json{{"key", a.key}, {"type", a.type}});
        }
        commands.push_back(Json{{"name", entry.name},
                                {"args", std::move(args)},
                                {"mode", entry.mode == CommandMode::Async ? "async" : "sync"}});
    }
    return Json{{"commands", std::move(commands)}};
}

}  // namespace quorvel::app
