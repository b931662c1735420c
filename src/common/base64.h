// Base64 with the standard alphabet ("+" and "/") and "=" padding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

std::string base64_encode(std::span<const uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// The bytes of padded standard Base64; none for anything else (other
// characters, line breaks, missing or misplaced padding).
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace quorvel
