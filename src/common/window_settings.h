// How a window looks when it opens: the program's constant settings for its window `main`,
// handed to the desktop shell at start-up.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel {

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

struct WindowSettings {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    int width, height;  // the size the window restores to
    int min_width, min_height;
    bool maximized;
    bool resizable;
    Rgba background;
};

}  // namespace quorvel
