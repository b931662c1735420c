// Files compiled into the program: each one's path and its Brotli-compressed content.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvel {

// One file: its path below the page's root (beginning with "/") and its
// Brotli-compressed content.
struct EmbeddedAsset {
    std::string_view path;
    std::span<const uint8_t> compressed;
};
using AssetTable = std::span<const EmbeddedAsset>;

}  // namespace quorvel
