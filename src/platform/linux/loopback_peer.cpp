#include "platform/loopback_peer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"
#include "platform/socket.h"

namespace quorvel::platform {

namespace {

// A client socket still held by its owner. One that has closed (TIME_WAIT)
// names no one, and a listener on the same port is not the client.
constexpr uint32_t kOwnedStates = (1U << TCP_ESTABLISHED) | (1U << TCP_FIN_WAIT1) |
                                  (1U << TCP_FIN_WAIT2) | (1U << TCP_CLOSE_WAIT) |
                                  (1U << TCP_LAST_ACK) | (1U << TCP_CLOSING);

constexpr std::chrono::milliseconds kAnswerWait{1000};

// An address and port as the diagnostics carry them (network byte order); an
// IPv4 address also in its IPv6-mapped form, so either kind of socket matches.
struct Endpoint {
    uint8_t family = 0;
    uint16_t port = 0;
    std::array<uint32_t, 4> address{};
};

std::optional<Endpoint> endpoint_of(const sockaddr_storage& storage) {
    Endpoint e;
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        e.family = AF_INET;
        e.port = in.sin_port;
        e.address[0] = in.sin_addr.s_addr;
        return e;
    }
    if (storage.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        e.family = AF_INET6;
        e.port = in6.sin6_port;
        std::memcpy(e.address.data(), &in6.sin6_addr, sizeof in6.sin6_addr);
        return e;
    }
    return std::nullopt;
}

// The IPv4 address of `address` in `family`, plain or IPv6-mapped; none for
// another IPv6 address.
std::optional<uint32_t> ipv4_of(uint8_t family, const uint32_t* address) {
    if (family == AF_INET) return address[0];
    if (address[0] == 0 && address[1] == 0 && address[2] == htonl(0xffff)) return address[3];
    return std::nullopt;
}

bool same_address(const Endpoint& e, uint8_t family, const uint32_t* address) {
    auto a = ipv4_of(e.family, e.address.data());
    auto b = ipv4_of(family, address);
    if (a || b) return a == b;
    return std::memcmp(e.address.data(), address, sizeof e.address) == 0;
}

}  // namespace

std::optional<uint32_t> loopback_peer_uid(int fd) {
    sockaddr_storage ours{}, theirs{};
    socklen_t ours_len = sizeof ours, theirs_len = sizeof theirs;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0) {
        return std::nullopt;
    }
    auto server = endpoint_of(ours);
    auto client = endpoint_of(theirs);
    if (!server || !client || server->family != client->family) return std::nullopt;

    UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag.valid()) return std::nullopt;
    set_socket_timeouts(diag.get(), kAnswerWait, kAnswerWait);

    // One socket looked up by its four parts, seen from the client's side.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.header.nlmsg_seq = 1;
    ask.request.sdiag_family = client->family;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = kOwnedStates;
    ask.request.id.idiag_sport = client->port;
    ask.request.id.idiag_dport = server->port;
    std::memcpy(ask.request.id.idiag_src, client->address.data(), sizeof client->address);
    std::memcpy(ask.request.id.idiag_dst, server->address.data(), sizeof server->address);
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(diag.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof ask)) return std::nullopt;

    alignas(nlmsghdr) char answer[8192];
    ssize_t got;
    do {
        got = ::recv(diag.get(), answer, sizeof answer, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    int left = static_cast<int>(got);
    for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // an error, or done
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // The lookup may fall back to a listener; only the client itself will
        // do, still open in a process (a closed one has no inode left).
        bool the_client = found->idiag_inode != 0 && found->id.idiag_sport == client->port &&
                          found->id.idiag_dport == server->port &&
                          same_address(*client, found->idiag_family, found->id.idiag_src) &&
                          same_address(*server, found->idiag_family, found->id.idiag_dst) &&
                          found->idiag_state < 32 && ((kOwnedStates >> found->idiag_state) & 1U);
        if (the_client) return found->idiag_uid;
    }
    return std::nullopt;
}

}  // namespace quorvel::platform
