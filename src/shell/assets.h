// How a request on the page's scheme is answered from the web interface's
// files compiled into the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/embedded_assets.h"

namespace quorvel::shell {

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The request path made into a table path without its leading "/": cut at
// "?" or "#", one trailing "/" removed, percent-decoded; empty means "index.html".
std::string asset_request_path(std::string_view request_path);

// Answers a request: the file, or the boot page for any path that names no
// file; status 500 only when even the boot page is missing. `origin` goes
// into Access-Control-Allow-Origin.
AssetResponse serve_asset(AssetTable table, std::string_view request_path, std::string_view origin);

// Content type from the file's name, else from its first bytes.
std::string content_type_for(std::string_view path, std::string_view body);

std::optional<std::string> brotli_decompress(std::span<const uint8_t> data);

}  // namespace quorvel::shell
