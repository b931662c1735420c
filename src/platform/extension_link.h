// What the browser extension, its native messaging host and the running
// program agree on to link up. The browser starts the host as the user; the
// host asks the program, over a socket in the user's private runtime folder,
// for the block-page server's port and the key made fresh at each start, and
// hands both to the extension. Only someone who can reach that folder (the
// user) or was handed the key (the user's extension) gets past the server's
// key check.
#pragma once

#include <string_view>

namespace quorvel::platform::extension_link {

// The native messaging host's name, as the browsers' host manifests give it.
inline constexpr std::string_view kHostName = "com.quorvel.app";
// The program's answering socket, in runtime_dir().
inline constexpr std::string_view kSocketName = "com.quorvel.app.link";
// The request header that carries the key.
inline constexpr std::string_view kKeyHeader = "X-Quorvel-Key";
// The extension's ids: Firefox's from its manifest, Chromium's from the public
// key in its manifest (the same for every copy, wherever it is loaded from).
inline constexpr std::string_view kFirefoxExtensionId = "browser-extension@quorvel.app";
inline constexpr std::string_view kChromiumExtensionId = "padpfnhnkpcoglamhmineamkmogphpgg";

}  // namespace quorvel::platform::extension_link
