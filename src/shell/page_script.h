// The scripts that give a page its one global entry point, `window.__QUORVEL__`:
// invoke(command, args) -> promise of the JSON answer (rejected with the error
// text as a plain string), listen/unlisten for app-wide events, and the
// notification-permission query.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::shell {

// The name of the web view's script-message handler.
inline constexpr std::string_view kMessageHandlerName = "quorvel";

// Injected at document start in the top frame of the main view. `token` is the
// per-run secret every message must carry.
std::string page_bridge_script(std::string_view token);

// The same entry point for a page in an ordinary browser, over the loopback
// test bridge at `base_url` ("http://127.0.0.1:PORT").
std::string test_bridge_client_script(std::string_view base_url, std::string_view token);

}  // namespace quorvel::shell
