// One JSON value type across the program; object keys keep their insertion order.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvel {

using Json = nlohmann::ordered_json;

// Compact text of a value. Invalid UTF-8 in strings is replaced by U+FFFD; never throws.
std::string dump_json(const Json& value);

// null for an absent value, else the value itself.
template <typename T>
Json json_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace quorvel
