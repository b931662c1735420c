// The release description served at the endpoint ("/latest.json"):
//   {"version": "1.2.0", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// `notes` may be absent or null; `signature` is the package's signature text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/version.h"

namespace quorvel::shell::updater {

struct PackageRef {
    std::string url;
    std::string signature;
};

struct Release {
    std::string version_text;
    SemVer version;
    std::optional<std::string> notes;
    // The entry for the running platform; none when the release lists none.
    std::optional<PackageRef> package;
};

// The key of the running platform in `platforms`, e.g. "linux-x86_64".
std::string_view platform_key();

Result<Release> parse_release(std::string_view text, std::string_view platform);

}  // namespace quorvel::shell::updater
