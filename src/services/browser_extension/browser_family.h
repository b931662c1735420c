// The engines the companion extension is built for: one extension runs in
// every browser of a family.
#pragma once

namespace quorvel::services {

enum class BrowserFamily { chromium, firefox };

}  // namespace quorvel::services
