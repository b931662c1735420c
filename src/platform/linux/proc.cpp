#include "platform/linux/proc.h"

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>

namespace quorvel::platform {

std::optional<uint32_t> real_uid_of(uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // "Uid:" then the real, effective, saved and file-system ids.
    while (std::getline(in, line)) {
        std::string_view rest(line);
        if (!rest.starts_with("Uid:")) continue;
        rest.remove_prefix(4);
        size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(start);
        uint32_t uid = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), uid);
        if (ec != std::errc() || end == rest.data()) return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

}  // namespace quorvel::platform
