/*
 * Handles a database that will not open at start-up. open_database_or_ask tries to open it,
 * classifies each failure and builds a plain window whose texts and buttons fit that kind of
 * failure. show logs the window's text as one line, asks through the callback and maps the
 * answered index back to a StartChoice. The loop then quits with the failure, tries again, or
 * moves the damaged file aside and opens afresh. A failed move gets its own window offering Try
 * Again or Quit.
 */
#include "app/failed_start.h"

#include <filesystem>

#include <fmt/format.h>

#include "app/config.h"
#include "common/clock.h"
#include "common/log.h"

namespace quorvel::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kQuit = "Quit";
constexpr std::string_view kMoveAside = "Move Aside and Start Fresh";
constexpr std::string_view kTryAgain = "Try Again";

struct Button {
    std::string_view label;
    StartChoice choice;
};

// Labels and choices are pushed side by side, so button i answers choices[i]. The button with
// default_choice becomes the default and the Quit button the cancel button: for Quit and Move
// Aside with default MoveAside, default_button is 1 and cancel_button 0.
FailedStartWindow make_window(std::string heading, std::string body, std::vector<Button> buttons,
                              StartChoice default_choice) {
    FailedStartWindow window;
    window.question.title = std::string(kFailedStartTitle);
    window.question.heading = std::move(heading);
    window.question.body = std::move(body);
    window.question.window_class = std::string(kIdentifier);
    for (size_t i = 0; i < buttons.size(); ++i) {
        window.question.buttons.emplace_back(buttons[i].label);
        window.choices.push_back(buttons[i].choice);
        if (buttons[i].choice == default_choice) window.question.default_button = i;
        if (buttons[i].choice == StartChoice::Quit) window.question.cancel_button = i;
    }
    return window;
}

std::string folder_of(const std::string& path) {
    std::string folder = fs::path(path).parent_path().string();
    // A bare file name has no parent folder, so the text names "." for the current one.
    return folder.empty() ? std::string(".") : folder;
}

std::string file_name(const std::string& path) {
    return fs::path(path).filename().string();
}

// One line for the log: the window's text without its line breaks.
std::string one_line(const shell::PlainQuestion& question) {
    std::string text = fmt::format("{}: {} {}", question.title, question.heading, question.body);
    std::string out;
    // Each line break becomes one space unless the text so far is empty or already ends in a
    // space: "a\n\nb" gives "a b".
    for (char c : text) {
        if (c != '\n') {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    return out;
}

StartChoice show(const FailedStartWindow& window, const AskPlainly& ask) {
    log::get("startup")->error("[startup] {}", one_line(window.question));
    // An empty callback means no window can be shown, so nothing is answered.
    std::optional<size_t> answer = ask ? ask(window.question) : std::nullopt;
    // No answer, or an index past the choices, counts as Quit.
    if (!answer || *answer >= window.choices.size()) return StartChoice::Quit;
    return window.choices[*answer];
}

}  // namespace

FailedStartWindow failed_start_window(db::OpenFailureKind kind, const AppError& error,
                                      const std::string& path, const std::string& aside) {
    const std::string details = "Details: " + error.display();
    const std::string database = "Database: " + path;
    const std::string move_offer = fmt::format(
        "Quorvel can move the damaged file aside, renamed to {}, and start with a new, empty "
        "database. The damaged file is kept in the same folder; nothing is deleted.",
        file_name(aside));
    const std::vector<Button> move_or_quit = {{kQuit, StartChoice::Quit},
                                              {kMoveAside, StartChoice::MoveAside}};
    const std::vector<Button> retry_or_quit = {{kQuit, StartChoice::Quit},
                                               {kTryAgain, StartChoice::TryAgain}};
    // Damaged and not-a-database files offer Move Aside, the default, or Quit. A read-only folder,
    // a read-only file and a full disk offer Try Again, the default, or Quit.
    switch (kind) {
        case db::OpenFailureKind::Damaged:
        case db::OpenFailureKind::NotADatabase:
            return make_window(
                kind == db::OpenFailureKind::Damaged
                    ? "The Quorvel database is damaged."
                    : "The Quorvel database cannot be read: the file is not a database.",
                fmt::format("{}\n\n{}\n\n{}", database, move_offer, details), move_or_quit,
                StartChoice::MoveAside);
        case db::OpenFailureKind::ReadOnlyFolder:
            return make_window(
                fmt::format("The data folder {} cannot be written to.", folder_of(path)),
                fmt::format("{}\n\nQuorvel keeps its data in this folder and cannot start without "
                            "writing to it. Make the folder writable, then choose Try Again.\n\n{}",
                            database, details),
                retry_or_quit, StartChoice::TryAgain);
        case db::OpenFailureKind::ReadOnlyFile:
            // The heading already names the file, so this body leaves out the database line.
            return make_window(
                fmt::format("The database file {} cannot be written to.", path),
                fmt::format("Quorvel cannot start without writing to its database. Make the file "
                            "writable, then choose Try Again.\n\n{}",
                            details),
                retry_or_quit, StartChoice::TryAgain);
        case db::OpenFailureKind::DiskFull:
            return make_window(
                fmt::format("The disk holding {} is full.", folder_of(path)),
                fmt::format("{}\n\nQuorvel needs some free space to open its database. Free some "
                            "space on that disk, then choose Try Again.\n\n{}",
                            database, details),
                retry_or_quit, StartChoice::TryAgain);
        // Other leaves the switch for the general window below, whose default is Quit.
        case db::OpenFailureKind::Other:
            break;
    }
    return make_window("The Quorvel database could not be opened.",
                       fmt::format("{}\n\n{}", database, details), retry_or_quit,
                       StartChoice::Quit);
}

FailedStartWindow failed_move_window(const AppError& error, const std::string& path,
                                     const std::string& aside) {
    return make_window("The damaged database could not be moved aside.",
                       fmt::format("Database: {}\nNew name: {}\n\nDetails: {}", path,
                                   file_name(aside), error.display()),
                       {{kQuit, StartChoice::Quit}, {kTryAgain, StartChoice::TryAgain}},
                       StartChoice::Quit);
}

Result<db::DbHandle> open_database_or_ask(const std::string& path, const AskPlainly& ask) {
    while (true) {
        auto opened = db::open_database(path);
        if (opened) return opened;
        AppError failure = std::move(opened).error();
        // The kind chosen here decides the window's texts and which buttons it offers.
        db::OpenFailureKind kind = db::classify_open_failure(failure, path);
        std::string aside = db::aside_path(path, today_ymd());
        StartChoice choice = show(failed_start_window(kind, failure, path, aside), ask);
        // Quitting answers the open failure itself.
        if (choice == StartChoice::Quit) return failure;
        if (choice == StartChoice::TryAgain) continue;

        // After a successful move the loop opens a new database at the same path.
        auto moved = db::move_aside(path, today_ymd());
        if (moved) {
            log::get("startup")->warn("[startup] the damaged database was moved aside to {}",
                                      *moved);
            continue;
        }
        // Only Try Again goes round again, which opens first; any other answer returns the move's
        // error instead of the open failure.
        if (show(failed_move_window(moved.error(), path, aside), ask) != StartChoice::TryAgain) {
            return std::move(moved).error();
        }
    }
}

}  // namespace quorvel::app
