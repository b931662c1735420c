// Program icons as the desktop shows them, drawn into a picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/image.h"
#include "common/result.h"

namespace quorvel::platform {

// The size icons are drawn at, in pixels, both ways.
inline constexpr uint32_t kIconDrawSize = 256;
// An icon file larger than this is not read.
inline constexpr size_t kMaxIconFileBytes = 4 << 20;
// A bitmap is decoded whole before it is scaled down: one that declares more
// pixels than this is refused before decoding.
inline constexpr uint64_t kMaxIconPixels = 2048 * 2048;

class IconDrawer {
  public:
    virtual ~IconDrawer() = default;
    // The icon of the program at `exe_path`, kIconDrawSize square, transparent
    // where the icon is; or why there is none, as a short message.
    virtual Result<RgbaImage, std::string> draw(std::string_view exe_path) = 0;
};

// This platform's drawer: on Linux, the icon named by the program's desktop
// entry, from the icon theme.
std::unique_ptr<IconDrawer> make_icon_drawer();

// The folders programs are installed in, searched in this order for a program
// known only by its name.
std::vector<std::string> program_folders();

}  // namespace quorvel::platform
