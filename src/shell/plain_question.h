// A plain window with a message and a row of buttons, for when the page cannot
// be shown (start-up failed before any web view exists). Declared without the
// toolkit: start-up asks the shell it was given whether it can show one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::shell {

struct PlainQuestion {
    std::string title;    // the window's title
    std::string heading;  // the first, bold line
    std::string body;
    std::vector<std::string> buttons;  // left to right
    size_t default_button = 0;         // answered by Return
    size_t cancel_button = 0;          // answered by Escape or closing the window
    std::string window_class;          // names the window to the desktop, as the main one
};

class PlainQuestions {
  public:
    virtual ~PlainQuestions() = default;
    // Shows the window until a button is chosen and answers its index; none when
    // no window can be shown (no display).
    virtual std::optional<size_t> ask_plainly(const PlainQuestion& question) = 0;
};

}  // namespace quorvel::shell
