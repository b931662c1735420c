// Who is at the other end of a loopback TCP connection. A Unix socket says so
// itself; for TCP the system's socket diagnostics name the owner of the
// client's socket, which any process may ask about.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvel::platform {

// The user owning the client socket of `fd`, a connection accepted on a
// loopback address: the socket whose own address is our peer's and whose
// destination is ours. None when it cannot be told (the client has gone
// already, the system has no socket diagnostics, `fd` is no such connection).
std::optional<uint32_t> loopback_peer_uid(int fd);

}  // namespace quorvel::platform
