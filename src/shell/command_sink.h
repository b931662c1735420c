// Where the page's program commands go: the shell hands each call over with a
// callback and knows nothing of what serves it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvel::shell {

// What a command call answers: success with the result, or a rejection; both as JSON text.
struct CommandReply {
    bool ok = false;
    std::string body;
};
using ReplyFn = std::function<void(CommandReply)>;

// `reply` made safe to hand around between threads: it runs at most once, and
// should every copy be dropped unanswered it runs once with `if_dropped`, so
// that no call waits forever.
inline ReplyFn reply_once(ReplyFn reply, CommandReply if_dropped) {
    struct Once {
        Once(ReplyFn r, CommandReply d) : reply(std::move(r)), if_dropped(std::move(d)) {}
        Once(const Once&) = delete;
        Once& operator=(const Once&) = delete;
        ~Once() {
            if (!done.exchange(true) && reply) reply(std::move(if_dropped));
        }
        void operator()(CommandReply r) {
            if (!done.exchange(true) && reply) reply(std::move(r));
        }
        ReplyFn reply;
        CommandReply if_dropped;
        std::atomic<bool> done{false};
    };
    auto once = std::make_shared<Once>(std::move(reply), std::move(if_dropped));
    return [once](CommandReply r) { (*once)(std::move(r)); };
}

// A call as the shell hands it over. `args` is null when the call carries no
// arguments; `raw_bytes` marks a call whose arguments came as bytes, not JSON.
struct CommandCall {
    std::string_view name;
    const Json* args = nullptr;
    bool raw_bytes = false;
};

class CommandSink {
  public:
    virtual ~CommandSink() = default;
    // True when the name is a command: the call has been answered, or will be
    // exactly once. False: nothing was answered.
    virtual bool invoke(const CommandCall& call, ReplyFn reply) = 0;
};

}  // namespace quorvel::shell
