/*
 * Answers each connection on the extension link socket with one JSON line: the block-page server's
 * port and the link key, or an error while the port is 0. Connections the socket refuses are
 * logged with their user id when it is known.
 */
#include "services/extension_link/link_socket.h"

#include <fmt/format.h>

#include "common/json.h"
#include "common/log.h"
#include "platform/extension_link.h"

namespace quorvel::services {

std::string link_answer(uint16_t port, std::string_view key) {
    Json answer = port == 0 ? Json{{"error", "the block page is not served"}}
                            : Json{{"port", port}, {"key", key}};
    return dump_json(answer) + "\n";
}

Result<void> LinkSocket::start() {
    // With no port callback set, the port counts as 0, so the answer carries the error.
    platform::AnsweringSocket::Handlers handlers{
        .answer = [this] { return link_answer(deps_.port ? deps_.port() : 0, deps_.link.key()); },
        .refused =
            [](std::optional<uint32_t> uid) {
                log::get("browser_extension")
                    ->warn("[extension_link] refused a connection from {}",
                           uid ? fmt::format("uid {}", *uid) : "an unknown user");
            },
    };
    return socket_.start(deps_.folder, std::string(platform::extension_link::kSocketName),
                         std::move(handlers), deps_.write_deadline);
}

}  // namespace quorvel::services
