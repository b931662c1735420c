// Where the page's program commands go: the shell hands each call over with a
// callback and knows nothing of what serves it.
#pragma once

#include <functional>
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
