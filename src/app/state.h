// The managed application state: created once at start-up, shared by every command.
#pragma once

#include <cstdint>
#include <mutex>

#include "db/database.h"

namespace quorvel::app {

struct AppState {
    explicit AppState(db::DbHandle handle) : db(std::move(handle)) {}

    db::DbHandle db;

    // The port the block-page server bound; 0 until then.
    void set_block_page_port(uint16_t port) {
        std::lock_guard lock(port_mu_);
        block_page_port_ = port;
    }
    uint16_t block_page_port() {
        std::lock_guard lock(port_mu_);
        return block_page_port_;
    }

  private:
    std::mutex port_mu_;
    uint16_t block_page_port_ = 0;
};

}  // namespace quorvel::app
