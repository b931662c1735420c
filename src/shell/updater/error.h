// The updater's failures are plain texts; the update commands put them into their own messages.
#pragma once

#include <string>

#include "common/result.h"

namespace quorvel::shell::updater {

struct UpdaterError {
    std::string message;
};

template <typename T = void>
using UpdaterResult = Result<T, UpdaterError>;

inline UpdaterError updater_error(std::string message) {
    return UpdaterError{std::move(message)};
}

}  // namespace quorvel::shell::updater
