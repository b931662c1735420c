/*
 * Checks the window shown when the database cannot be opened at startup, and the loop that opens
 * the database or asks the user what to do. failed_start_window turns each open failure kind into
 * a heading, a button list and a matching list of StartChoice values. open_database_or_ask runs on
 * a real file in a temp folder and shows that window through an injected AskPlainly callback. It
 * then acts on the answer: it moves the damaged file aside, retries, or returns the original
 * error. The OpenOrAskTest fixture scripts answers by button label and records every question, so
 * each test checks both what was shown and what was left on disk.
 */
#include "app/failed_start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/clock.h"
#include "support/log_capture.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Reads a whole file into a string, so a test can confirm that a moved or untouched database kept
// its exact bytes.
std::string read_file(const std::string& path) {
    return test::read_small_file(path);
}

// One expected window per failure kind; default_button indexes into buttons, and
// offers_the_aside_name says whether the body must name the file the database would be renamed to.
struct WindowCase {
    db::OpenFailureKind kind;
    std::string heading;
    std::vector<std::string> buttons;
    size_t default_button;
    bool offers_the_aside_name;
};

TEST(FailedStartWindowTest, EachFailureSaysWhatFailedWhereAndOffersWhatHelps) {
    const std::string path = "/home/u/.local/share/com.quorvel.app/quorvel.sqlite";
    // The rename target is passed in rather than computed, so the window only has to quote its
    // file name.
    const std::string aside = path + ".damaged-2026-12-15";
    const AppError error = AppError::db("it broke", DbFault::Engine, 11);
    // Only Damaged and NotADatabase offer moving aside; folder, file and disk faults offer Try
    // Again instead. Other defaults to Quit at index 0, while every other kind defaults to its
    // second button.
    const std::vector<WindowCase> cases = {
        {db::OpenFailureKind::Damaged,
         "The Quorvel database is damaged.",
         {"Quit", "Move Aside and Start Fresh"},
         1,
         true},
        {db::OpenFailureKind::NotADatabase,
         "The Quorvel database cannot be read: the file is not a database.",
         {"Quit", "Move Aside and Start Fresh"},
         1,
         true},
        {db::OpenFailureKind::ReadOnlyFolder,
         "The data folder /home/u/.local/share/com.quorvel.app cannot be written to.",
         {"Quit", "Try Again"},
         1,
         false},
        {db::OpenFailureKind::ReadOnlyFile,
         "The database file " + path + " cannot be written to.",
         {"Quit", "Try Again"},
         1,
         false},
        {db::OpenFailureKind::DiskFull,
         "The disk holding /home/u/.local/share/com.quorvel.app is full.",
         {"Quit", "Try Again"},
         1,
         false},
        {db::OpenFailureKind::Other,
         "The Quorvel database could not be opened.",
         {"Quit", "Try Again"},
         0,
         false},
    };
    for (const WindowCase& c : cases) {
        // Labels any failure with the kind's name, since one loop covers all six cases.
        SCOPED_TRACE(std::string(db::kind_name(c.kind)));
        FailedStartWindow w = failed_start_window(c.kind, error, path, aside);
        EXPECT_EQ(w.question.title, "Quorvel could not start");
        EXPECT_EQ(w.question.heading, c.heading);
        EXPECT_EQ(w.question.buttons, c.buttons);
        EXPECT_EQ(w.question.default_button, c.default_button);
        EXPECT_EQ(w.question.cancel_button, 0u);
        EXPECT_EQ(w.question.window_class, "com.quorvel.app");
        // choices runs parallel to buttons, so an answer index maps straight to a StartChoice; the
        // ASSERT stops the loop before choices[0] could be read out of range.
        ASSERT_EQ(w.choices.size(), w.question.buttons.size());
        EXPECT_EQ(w.choices[0], StartChoice::Quit);
        // The file's path, in the heading or below it.
        EXPECT_THAT(w.question.heading + "\n" + w.question.body, HasSubstr(path));
        EXPECT_THAT(w.question.body, HasSubstr("Details: database error: it broke"));
        // The rename target appears only for kinds that offer moving aside; for the others it must
        // be absent, even though the same aside string was passed in.
        EXPECT_EQ(w.question.body.find("quorvel.sqlite.damaged-2026-12-15") != std::string::npos,
                  c.offers_the_aside_name);
    }
}

// open_database_or_ask on a real file in a temp folder, answering from a script.
class OpenOrAskTest : public ::testing::Test {
  protected:
    // Records each question, runs the before_answer_ hook, then pops the next scripted label and
    // returns that button's index. An empty script returns nullopt, as if no window could be
    // shown; a label missing from the buttons fails the test and also returns nullopt.
    AskPlainly asker() {
        return [this](const shell::PlainQuestion& q) -> std::optional<size_t> {
            asked_.push_back(q);
            if (before_answer_) before_answer_();
            if (answers_.empty()) return std::nullopt;
            std::string label = answers_.front();
            answers_.erase(answers_.begin());
            for (size_t i = 0; i < q.buttons.size(); ++i) {
                if (q.buttons[i] == label) return i;
            }
            ADD_FAILURE() << "no button " << label;
            return std::nullopt;
        };
    }

    // Sorts the folder's file names so that ElementsAre does not depend on directory iteration
    // order.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir_;
    // dir_ is declared before path_, so it is built first and path_ can be taken from it.
    std::string path_ = dir_.file("quorvel.sqlite");
    std::vector<std::string> answers_;
    // Runs while the question is open, so a test can remove a failure's cause the way a user would
    // before pressing Try Again.
    std::function<void()> before_answer_;
    std::vector<shell::PlainQuestion> asked_;
};

TEST_F(OpenOrAskTest, MovingAsideKeepsTheDamagedFileAndStartsANewOne) {
    // 8192 bytes of 'g' make a file that exists but is not a database; the logged heading below
    // shows it is reported that way.
    std::ofstream(path_) << std::string(8192, 'g');
    answers_ = {"Move Aside and Start Fresh"};
    // A UTC zone and a fixed clock make the aside name's day suffix predictable.
    test::ScopedTz tz("UTC");
    test::FakeClock clock;
    clock.set("2026-12-15T12:00:00Z");
    test::LogCapture log;
    auto db = open_database_or_ask(path_, asker());
    ASSERT_TRUE(db.has_value()) << db.error().display();
    ASSERT_EQ(asked_.size(), 1u);
    const std::string aside = "quorvel.sqlite.damaged-2026-12-15";
    EXPECT_THAT(asked_[0].body, HasSubstr("renamed to " + aside + ","));
    // The fresh database sits beside the renamed one together with its -shm and -wal files.
    EXPECT_THAT(files(),
                ElementsAre("quorvel.sqlite", "quorvel.sqlite-shm", "quorvel.sqlite-wal", aside));
    EXPECT_EQ(read_file(dir_.file(aside)), std::string(8192, 'g'));
    auto guard = (*db)->lock();
    // A successful write to app_settings shows the fresh database was created with its tables.
    EXPECT_TRUE(guard->execute("INSERT INTO app_settings VALUES ('theme', 'dark')").has_value());
    // The window's text is logged as one line, and so is the move.
    EXPECT_TRUE(
        log.contains("error [startup] Quorvel could not start: The Quorvel database "
                     "cannot be read: the file is not a database. Database: " +
                     path_ + " Quorvel can move"));
    EXPECT_TRUE(log.contains("warning [startup] the damaged database was moved aside to " +
                             dir_.file(aside)));
}

TEST_F(OpenOrAskTest, QuittingOrNoWindowLeavesTheFileAndAnswersTheFailure) {
    std::ofstream(path_) << std::string(8192, 'g');
    struct Case {
        const char* name;
        std::vector<std::string> answers;  // none: no window could be shown
        bool can_ask;
    };
    // The cases are three ways of not moving: pressing Quit, an asker with nothing scripted that
    // returns nullopt, and an empty AskPlainly. Each must return the original error and leave the
    // file byte for byte.
    for (const Case& c : {Case{"quit", {"Quit"}, true}, Case{"no window", {}, true},
                          Case{"no shell window at all", {}, false}}) {
        SCOPED_TRACE(c.name);
        answers_ = c.answers;
        asked_.clear();
        // With an empty AskPlainly no question is asked at all, as asked_ staying empty confirms.
        auto db = open_database_or_ask(path_, c.can_ask ? asker() : AskPlainly());
        ASSERT_FALSE(db.has_value());
        EXPECT_EQ(db.error().diagnostic(), "Db(\"file is not a database\")");
        EXPECT_EQ(asked_.size(), c.can_ask ? 1u : 0u);
        EXPECT_THAT(files(), ElementsAre("quorvel.sqlite"));
        EXPECT_EQ(read_file(path_), std::string(8192, 'g'));
    }
}

TEST_F(OpenOrAskTest, TryingAgainOpensOnceTheCauseIsGone) {
    // A file where the data folder should be: nothing the program can mend.
    std::string blocker = dir_.file("com.quorvel.app");
    std::ofstream(blocker) << "x";
    answers_ = {"Try Again"};
    // The blocker is removed while the question is shown, so the retry finds the path clear.
    before_answer_ = [&] { fs::remove(blocker); };
    // The database path runs through a regular file, so no folder can be made there; the heading
    // checked below is the one for Other.
    auto db = open_database_or_ask(blocker + "/quorvel.sqlite", asker());
    ASSERT_TRUE(db.has_value()) << db.error().display();
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].heading, "The Quorvel database could not be opened.");
    // The folder now exists where the blocker was, so the retry created it.
    EXPECT_TRUE(fs::is_directory(blocker));
}

TEST(FailedMoveWindowTest, NamesBothFilesAndOffersQuitFirst) {
    // Unlike the start window, the body names the database by full path but the new name by file
    // name only, followed by the io error's text.
    FailedStartWindow w = failed_move_window(AppError::from_errno(30), "/d/quorvel.sqlite",
                                             "/d/quorvel.sqlite.damaged-2026-12-15");
    EXPECT_EQ(w.question.heading, "The damaged database could not be moved aside.");
    EXPECT_EQ(w.question.body,
              "Database: /d/quorvel.sqlite\nNew name: quorvel.sqlite.damaged-2026-12-15\n\n"
              "Details: io error: Read-only file system (os error 30)");
    EXPECT_THAT(w.question.buttons, ElementsAre("Quit", "Try Again"));
    // A failed move defaults to Quit, whereas the start window's Try Again cases default to their
    // second button.
    EXPECT_EQ(w.question.default_button, 0u);
    EXPECT_THAT(w.choices, ElementsAre(StartChoice::Quit, StartChoice::TryAgain));
}

}  // namespace
}  // namespace quorvel::app
