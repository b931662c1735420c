// Checking for an update and installing it, for the Settings page. Each call
// builds its own updater from the environment's configuration (the compiled-in
// one when it names none) and runs its own check. The two commands' table
// entries are in app/commands/update_commands.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command.h"
#include "common/json.h"
#include "common/result.h"
#include "shell/shell.h"

namespace quorvel::app {

inline constexpr std::string_view kUpdateProgressEvent = "quorvel://update-progress";
inline constexpr std::string_view kUpdateDownloadedEvent = "quorvel://update-downloaded";

struct UpdateCheck {
    bool available = false;
    std::string current_version;
    std::optional<std::string> latest_version;  // null whenever `available` is false
    std::optional<std::string> notes;           // likewise
    std::string message;
};
Json to_json(const UpdateCheck& check);

// The payload of the progress event: bytes received so far in this call and the
// announced package length.
struct UpdateProgress {
    uint64_t downloaded = 0;
    std::optional<uint64_t> total;
};
Json to_json(const UpdateProgress& progress);

// The compiled-in updater configuration.
shell::UpdaterConfig default_updater_config();

// Answers a record in every case; never fails.
UpdateCheck check_for_update(CommandEnv& env);

// Does not return when the install succeeds: the process ends. Fails with Internal or NotFound.
Result<void> install_update(CommandEnv& env);

}  // namespace quorvel::app
