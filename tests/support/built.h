// Paths of the programs and files this build made, found from the test
// program's own place (BUILD/tests/quorvel_tests), so no build folder is
// compiled into the tests.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::test {

// The build folder's path joined with `relative` ("src/quorvel", ...).
std::string built(std::string_view relative);

}  // namespace quorvel::test
