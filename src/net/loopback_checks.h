// The layers a loopback API checks a request against, each on its own:
// the Host names this server, the Origin (when sent) is one it allows, the
// token matches. Binding 127.0.0.1 alone is the listener's part.
//
// Host stops DNS rebinding (a page whose name now points at 127.0.0.1 still
// sends its own name); Origin stops other pages' requests riding the user's
// browser; the token stops everyone who was not handed it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::net {

// True when `host` is "127.0.0.1:PORT" or "localhost:PORT" for this `port`
// (the name in any letter case). On port 80 the port may be left out, as
// browsers do for the default port. An absent Host is refused.
bool host_names_loopback(std::optional<std::string_view> host, uint16_t port);

// The origins of pages served by this server itself: "http://127.0.0.1:PORT"
// and "http://localhost:PORT"; on port 80 without the port, as browsers send them.
std::vector<std::string> own_origins(uint16_t port);

// True when no Origin was sent, or when it is exactly one of `allowed`.
bool origin_allowed(std::optional<std::string_view> origin, std::span<const std::string> allowed);

// scheme://host[:port] and nothing else: a scheme of letters, digits, '+',
// '-' and '.' starting with a letter; a host of letters, digits, '-', '.' and
// '_' (or a bracketed IPv6 address); a port of 1 to 5 digits up to 65535. No
// user, path, query, space or control character. Such an origin is safe to
// echo into a reply header.
bool is_well_formed_origin(std::string_view origin);

// The token check: `given` equals a non-empty `expected`.
bool token_matches(std::optional<std::string_view> given, std::string_view expected);

}  // namespace quorvel::net
