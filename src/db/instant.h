// Reading stored RFC 3339 instants back as typed values.
#pragma once

#include <string_view>

#include "common/result.h"
#include "common/time.h"

namespace quorvel::db {

// Parses any offset to the UTC instant. A bad text fails as the access layer's
// conversion error of a Text value, at `column_index` (0 unless the caller names
// another), carrying the parser's description ("premature end of input", ...,
// "input is out of range" for an instant outside the years 0000..9999).
Result<UtcTime> parse_rfc3339_utc(std::string_view text, int column_index = 0);

}  // namespace quorvel::db
