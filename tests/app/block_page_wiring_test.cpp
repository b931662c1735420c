// The block-page server as the program builds it: its heartbeat and unblocks
// reach the same state the page's commands read, and it takes the key the
// link socket hands out.
#include <gtest/gtest.h>

#include "app/config.h"
#include "common/periodic_thread.h"
#include "support/clock.h"
#include "support/dispatch.h"
#include "support/loopback.h"

namespace quorvel::test {
namespace {

TEST_F(DispatchTest, TheExtensionsHeartbeatIsWhatGetExtensionStatusReports) {
    FakeClock clock({1800000000, 123'000'000});
    Sleeper sleeper;
    services::ServiceDeps deps{db_, platform_.facilities, sleeper, {}};
    app::make_block_page_server(services_, deps, {.port = 0, .fallback_port = 0});
    ASSERT_TRUE(services_.start(*services_.block_page_server).has_value());
    uint16_t port = services_.block_page_server->port();
    const std::string heartbeat =
        "GET /api/extension/heartbeat?access=0 HTTP/1.1\r\nHost: localhost\r\n"
        "Origin: moz-extension://0a1b\r\n";

    // Without the key, nothing is believed.
    std::string refused = test::exchange(port, heartbeat + "\r\n");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 403 Forbidden\r\n")) << refused;
    EXPECT_EQ(ok("get_extension_status").value, 0);

    std::string reply = test::exchange(
        port, heartbeat + "X-Quorvel-Key: " + services_.extension_link->key() + "\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_EQ(ok("get_extension_status").value, 1800000000123ULL);
    Json link = ok("get_extension_setup").value["link"];
    EXPECT_EQ(dump_json(link),
              R"({"verified_at":1800000000123,"unverified_at":0,"needs_access":["firefox"]})");

    std::string info = test::exchange(port, "GET /api/info HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_NE(info.find("\"version\":\"" + std::string(app::kVersion) + "\""), std::string::npos)
        << info;
    services_.stop_all();
}

}  // namespace
}  // namespace quorvel::test
