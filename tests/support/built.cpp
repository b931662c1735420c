/*
 * Builds paths inside the build folder from the running test program's location, two folders up,
 * worked out once per process.
 */
#include "support/built.h"

#include <filesystem>

namespace quorvel::test {

std::string built(std::string_view relative) {
    static const std::filesystem::path root =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    return (root / relative).string();
}

}  // namespace quorvel::test
