// The program's end of the extension link: a socket in the user's private
// runtime folder where the native messaging host (started by the browser as
// the user) asks for the block-page server's port and the key. Only the user's
// own processes are answered.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "domain/browser_extension/link.h"
#include "platform/unix_socket.h"
#include "services/service.h"

namespace quorvel::services {

// The one line each connection gets: {"port":N,"key":"..."}, or
// {"error":"the block page is not served"} while the port is 0.
std::string link_answer(uint16_t port, std::string_view key);

struct LinkSocketDeps {
    // Must outlive the socket.
    const domain::ExtensionLink& link;
    // The block-page server's port now; 0 while it does not serve.
    std::function<uint16_t()> port;
    // The user's private runtime folder.
    std::filesystem::path folder;
    // For writing one answer.
    std::chrono::milliseconds write_deadline{3000};
};

class LinkSocket final : public Service {
  public:
    explicit LinkSocket(LinkSocketDeps deps) : deps_(std::move(deps)) {}
    ~LinkSocket() override { stop(); }

    std::string_view name() const override { return "extension_link"; }
    // Listens on the folder's socket; the error says why it cannot.
    Result<void> start() override;
    // Joins its thread and removes its socket.
    void stop() override { socket_.stop(); }
    const std::filesystem::path& path() const { return socket_.path(); }

  private:
    LinkSocketDeps deps_;
    platform::AnsweringSocket socket_;
};

}  // namespace quorvel::services
