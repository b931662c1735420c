#include "platform/installed_programs.h"

#include "common/text.h"

namespace quorvel::platform {

std::vector<std::string> ListedPrograms::program_paths(std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [listed, path] : paths_) {
        if (equals_ignore_ascii_case(listed, name)) out.push_back(path);
    }
    return out;
}

}  // namespace quorvel::platform
