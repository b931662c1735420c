// A strict JSON reader for stored texts whose refusals have fixed wording: one
// value with optional white space around it, at most 127 nested levels, texts
// with the position where the reader stood, and hooks that watch the outermost
// value while it is read so that a caller can refuse it as early as a streaming
// reader would.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace quorvel {

// Arrays and objects nested deeper than this are refused ("recursion limit exceeded").
inline constexpr size_t kMaxJsonDepth = 127;

// 1-based line; the column is the 1-based column of the last byte read (0 right
// after a line feed).
struct JsonPosition {
    size_t line = 1;
    size_t column = 0;
    bool operator==(const JsonPosition&) const = default;
};

struct StrictJsonError {
    std::string message;
    std::optional<JsonPosition> position;  // none for refusals made after the value was read

    // The message, then " at line L column C" when there is a position.
    std::string text() const;
};

// Watches the outermost value. Each hook may refuse; reading stops at once and the
// refusal becomes the error, with the reader's position unless it says otherwise.
class JsonObserver {
  public:
    struct Refusal {
        std::string message;
        bool with_position = true;
    };
    using Verdict = std::optional<Refusal>;

    virtual ~JsonObserver() = default;

    // A key of the outermost object has been read (before its value).
    virtual Verdict top_key(std::string_view /*key*/) { return std::nullopt; }
    // A member's value of the outermost object starts an array or an object.
    virtual Verdict top_member_opens(std::string_view /*key*/, Json::value_t /*kind*/) {
        return std::nullopt;
    }
    // A member's value of the outermost object is complete. Repeated keys arrive
    // once each, in document order.
    virtual Verdict top_member(std::string_view /*key*/, const Json& /*value*/) {
        return std::nullopt;
    }
    // An element of the outermost array starts an array or an object.
    virtual Verdict top_element_opens(size_t /*index*/, Json::value_t /*kind*/) {
        return std::nullopt;
    }
    // An element of the outermost array is complete.
    virtual Verdict top_element(size_t /*index*/, const Json& /*value*/) { return std::nullopt; }
    // The outermost value is complete; only white space may follow.
    virtual Verdict top_value(const Json& /*value*/) { return std::nullopt; }
};

// Reads exactly one JSON value. A repeated key keeps its first place and its last
// value. Any character but white space after the value is "trailing characters".
Result<Json, StrictJsonError> read_strict_json(std::string_view text,
                                               JsonObserver* observer = nullptr);

}  // namespace quorvel
