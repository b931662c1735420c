// The one check of a domain before it is blocked or written to the hosts file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Trims Unicode white space, lower-cases ASCII letters and answers the result, or
// none unless it is 1 to 253 bytes of ASCII letters, digits, "-", "_" and ".", split
// by "." into at least two non-empty labels that begin and end with a letter or digit.
// No "www." is added or removed; each caller words its own refusal.
std::optional<std::string> normalize_domain(std::string_view domain);

// Whether a name from normalize_domain is this machine's or the local network's
// own: an address written as a name (every label digits, e.g. "10.0.0.5"), or a
// name under a special-use or private suffix that such services use (localhost,
// local, internal, lan, home.arpa, localdomain). Blocking one in the shared
// hosts file would only break local services for every user.
bool is_local_or_special_use_name(std::string_view normalized_domain);

// The name trimmed, without letter case and a leading "www.": how the block
// page and the locks tell one site, whichever of its forms is stored or asked.
std::string bare_site(std::string_view site);

}  // namespace quorvel
