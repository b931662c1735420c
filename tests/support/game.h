// The program the monitor and limit tests put in front.
#pragma once

#include <string>

namespace quorvel::test {

inline const std::string kGame = "c:\\games\\game.exe";

}  // namespace quorvel::test
