// One process's (or thread's) /proc/.../stat line, read for its parent and the CPU it has used.
#pragma once

#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>

#include "platform/linux/proc.h"
#include "platform/linux/regular_file.h"

namespace bench_proc {

struct Stat {
    std::string comm;
    int ppid = 0;
    unsigned long long ticks = 0;  // utime + stime, exited threads included

    double cpu_seconds() const {
        return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
};

// `path` is /proc/PID/stat or /proc/PID/task/TID/stat; none once it is gone.
inline std::optional<Stat> read_stat(const std::string& path) {
    auto read = quorvel::platform::read_regular_file(path, quorvel::platform::kMaxProcFileBytes);
    if (!read) return std::nullopt;
    const std::string& text = *read;
    // The name may hold spaces and parentheses; the fields after it count from its last ')'.
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > text.size())
        return std::nullopt;
    Stat stat;
    stat.comm = text.substr(open + 1, close - open - 1);
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 4) stat.ppid = std::stoi(field);
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stat.ticks = utime + std::stoull(field);
            return stat;
        }
    }
    return std::nullopt;
}

inline std::optional<Stat> read_stat(int pid) {
    return read_stat("/proc/" + std::to_string(pid) + "/stat");
}

}  // namespace bench_proc
