// Unicode text helpers (ICU): full lower-case mapping and white-space trimming.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Lower-cases with the full Unicode mapping (not locale-tailored), UTF-8 in and out.
std::string to_lower_unicode(std::string_view text);

// Drops Unicode White_Space characters at both ends.
std::string_view trim_unicode(std::string_view text);

// The first run of characters that are not Unicode white space.
std::string_view first_word(std::string_view text);

// Lower-cases ASCII letters only, as SQLite's NOCASE and the column test compare.
std::string to_lower_ascii(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// %XX escapes decoded (a malformed escape stays as written); in a query,
// `plus_as_space` reads "+" as a blank.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

}  // namespace quorvel
