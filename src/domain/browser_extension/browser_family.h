// The engines the companion extension is built for: one extension runs in
// every browser of a family.
#pragma once

namespace quorvel::domain {

enum class BrowserFamily { chromium, firefox };

}  // namespace quorvel::domain
