// How a window looks when it opens: what the shell is handed for the window `main`.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::shell {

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

}  // namespace quorvel::shell
