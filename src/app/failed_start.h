// Start-up when the database will not open: a plain window says why, before any
// web view exists, and offers what makes sense for that failure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/database.h"
#include "db/open_failure.h"
#include "shell/shell.h"

namespace quorvel::app {

enum class StartChoice { Quit, MoveAside, TryAgain };

inline constexpr std::string_view kFailedStartTitle = "Quorvel could not start";

// A window's texts and, button by button, what each one does.
struct FailedStartWindow {
    shell::PlainQuestion question;
    std::vector<StartChoice> choices;
};

// The window for a database at `path` that would not open; `aside` is the name a
// damaged file would be given.
FailedStartWindow failed_start_window(db::OpenFailureKind kind, const AppError& error,
                                      const std::string& path, const std::string& aside);

// The window for a damaged file that could not be moved to `aside`.
FailedStartWindow failed_move_window(const AppError& error, const std::string& path,
                                     const std::string& aside);

// Shows a question and answers the chosen button's index; none when no window
// can be shown.
using AskPlainly = std::function<std::optional<size_t>(const shell::PlainQuestion&)>;

// Opens the database at `path`. While it will not, logs the window's text, asks
// through `ask` (empty: there is no window) and does what is chosen: moves a
// damaged file aside (dated, see db::move_aside) and opens a new one, or tries
// again. Answers the last failure when the user quits or nobody can be asked.
Result<db::DbHandle> open_database_or_ask(const std::string& path, const AskPlainly& ask);

}  // namespace quorvel::app
