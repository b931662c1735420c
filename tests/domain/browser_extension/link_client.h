// The native host's side of the link socket, as far as tests need it: connect,
// read to the end.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/unique_fd.h"
#include "platform/unix_socket.h"

namespace quorvel::test {

// What the socket at `path` answers; none when nobody listens there. Reads
// give up after 5 s so no test hangs.
inline std::optional<std::string> read_link_answer(const std::filesystem::path& path) {
    sockaddr_un addr;
    if (!platform::fill_unix_address(path, addr)) return std::nullopt;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    timeval tv{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return std::nullopt;
    }
    std::string text;
    char buf[1024];
    while (true) {
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace quorvel::test
