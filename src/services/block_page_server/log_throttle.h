// Warnings a flood would repeat by the thousand (another user's program asking
// again and again, say), kept to one line per kind an interval; the line that
// goes out says how many of its kind did not.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::services {

class LogThrottle {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LogThrottle(std::chrono::steady_clock::duration interval) : interval_(interval) {}

    // The line to log for `message`, of `kind`, at `now`: the message, with how
    // many of its kind were held back since its kind's last line; none while
    // that line is less than the interval old. The first of a kind always goes out.
    std::optional<std::string> line(std::string_view kind, std::string_view message, TimePoint now);

  private:
    struct Kind {
        TimePoint logged_at;
        uint64_t held_back = 0;
    };
    std::chrono::steady_clock::duration interval_;
    std::mutex mu_;
    // A kind is a fixed text (why the request was refused), so this stays small.
    std::map<std::string, Kind, std::less<>> kinds_;
};

}  // namespace quorvel::services
