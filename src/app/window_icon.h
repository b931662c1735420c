// The application's icon as RGBA pixels, rendered from its drawing at build
// time: the window's icon and the tray's.
#pragma once

namespace quorvel::app {

extern const int kWindowIconSize;
extern const unsigned char kWindowIconRgba[];  // kWindowIconSize² pixels, row by row

}  // namespace quorvel::app
