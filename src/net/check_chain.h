// A loopback server's request checks as one list, run in order: each passes
// the request on or answers the refusal to send, and the first refusal is the
// answer. Reading a server's list shows everything a request must get past.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel::net {

template <typename Request, typename Refusal>
struct RequestCheck {
    // What the check makes sure of.
    std::string_view name;
    std::optional<Refusal> (*run)(const Request&);
};

template <typename Request, typename Refusal, size_t N>
std::optional<Refusal> first_refusal(const std::array<RequestCheck<Request, Refusal>, N>& chain,
                                     const Request& request) {
    for (const auto& check : chain) {
        if (auto refusal = check.run(request)) return refusal;
    }
    return std::nullopt;
}

}  // namespace quorvel::net
