// One JSON value type across the program; object keys keep their insertion order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel {

using Json = nlohmann::ordered_json;

// Compact text of a value. Invalid UTF-8 in strings is replaced by U+FFFD; never throws.
std::string dump_json(const Json& value);

// Object keys are looked up one by one, so building an object costs the square of
// its keys. No command takes more than a handful; a few hundred is room enough.
inline constexpr size_t kMaxObjectKeys = 256;
// Arrays and objects nested deeper than this are refused by the bounded reader.
inline constexpr size_t kMaxJsonNesting = 128;

// Reads text from outside the program (a page's call, a request body) the way
// Json::parse(text, nullptr, false) does, but answers none for invalid JSON, for
// any object with more than `max_object_keys` members (a repeated key counts each
// time) and for nesting deeper than `max_nesting`. It stops at the first key over
// the cap, before that object grows further. Never throws.
std::optional<Json> parse_json_bounded(std::string_view text,
                                       size_t max_object_keys = kMaxObjectKeys,
                                       size_t max_nesting = kMaxJsonNesting);

// null for an absent value, else the value itself.
template <typename T>
Json json_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace quorvel
