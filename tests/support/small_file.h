// A file a test wrote or the program left, read whole through the program's
// own reader: a file that is missing, gone or not a file at all reads empty.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/linux/regular_file.h"

namespace quorvel::test {

// Far beyond any fixture; a larger file reads empty.
inline constexpr size_t kMaxTestFileBytes = 64 * 1024 * 1024;

inline std::string read_small_file(const std::filesystem::path& path) {
    return platform::read_regular_file(path.string(), kMaxTestFileBytes).value_or("");
}

}  // namespace quorvel::test
