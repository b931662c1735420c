// The block-page server as the program builds it: its heartbeat and unblocks
// reach the same state the page's commands read.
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
    plugins::ServiceDeps deps{db_, platform_.facilities, sleeper, {}};
    app::make_block_page_server(services_, deps, {.port = 0, .fallback_port = 0});
    ASSERT_TRUE(services_.start(*services_.block_page_server).has_value());
    uint16_t port = services_.block_page_server->port();

    EXPECT_EQ(ok("get_extension_status").value, 0);
    std::string reply =
        test::exchange(port, "GET /api/extension/heartbeat HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_EQ(ok("get_extension_status").value, 1800000000123ULL);

    std::string info = test::exchange(port, "GET /api/info HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_NE(info.find("\"version\":\"" + std::string(app::kVersion) + "\""), std::string::npos)
        << info;
    services_.stop_all();
}

}  // namespace
}  // namespace quorvel::test
