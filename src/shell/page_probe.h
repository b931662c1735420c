// The page probe of the benches and window tests: a script that logs, to the console, what
// the page shows and when, so that a run of the real window can time it from outside.
#pragma once

#include <string>

namespace quorvel::shell {

// The probe, filled in with how long it watches: 30 s after the page loads, or
// QUORVEL_WEBVIEW_PROBE_SECONDS (a whole number above 0; anything else is ignored).
std::string page_probe_script();

}  // namespace quorvel::shell
