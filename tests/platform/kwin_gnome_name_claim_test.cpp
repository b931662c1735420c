// The bus name both the KWin and the GNOME Shell sources take before they
// serve, on a private bus: taken when free, never queued for nor taken from
// its holder, never given up to a process that asks to replace us, and the
// holder told by process and program when it is someone else's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/linux/proc.h"
#include "platform/linux/session_bus.h"
#include "support/bus_daemon.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

constexpr const char* kName = "com.quorvel.app.Foreground";

class NameClaimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!bus_.started()) GTEST_SKIP() << "dbus-daemon could not be started here";
    }

    BusConnection connect() {
        auto connection = connect_bus(bus_.address());
        EXPECT_TRUE(connection);
        return connection;
    }

    // The unique name holding `name` now; empty when none does.
    std::string owner_of(GDBusConnection* asker, const char* name) {
        return bus_name_owner(asker, name).value_or("");
    }

    test::TempDir dir_;
    test::BusDaemon bus_{dir_.path() / "bus"};
};

TEST_F(NameClaimTest, AFreeNameIsOursAndStaysOursAgainstOneAskingToReplaceUs) {
    auto ours = connect();
    auto other = connect();
    ASSERT_TRUE(ours && other);
    std::string detail;
    EXPECT_EQ(claim_bus_name(ours.get(), kName, detail), NameClaim::Ours);
    EXPECT_EQ(claim_bus_name(ours.get(), kName, detail), NameClaim::Ours) << "asked twice";

    // RequestName with REPLACE_EXISTING | DO_NOT_QUEUE: 3 is "exists".
    auto reply = bus_call(other.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "RequestName",
                          g_variant_new("(su)", kName, 2u | 4u), "(u)");
    ASSERT_TRUE(reply);
    uint32_t got = 0;
    g_variant_get(reply.get(), "(u)", &got);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(owner_of(other.get(), kName), g_dbus_connection_get_unique_name(ours.get()));
}

TEST_F(NameClaimTest, ANameHeldElsewhereIsLeftToItsHolderAndTheHolderIsTold) {
    auto holder = connect();
    auto ours = connect();
    ASSERT_TRUE(holder && ours);
    EXPECT_EQ(bus_name_owner(ours.get(), kName), std::nullopt) << "no one holds it yet";
    std::string detail;
    ASSERT_EQ(claim_bus_name(holder.get(), kName, detail), NameClaim::Ours);

    EXPECT_EQ(claim_bus_name(ours.get(), kName, detail), NameClaim::Held);
    const std::string unique = g_dbus_connection_get_unique_name(holder.get());
    auto exe = read_proc_link("/proc/self/exe");
    ASSERT_TRUE(exe);
    EXPECT_EQ(detail, "connection " + unique + ", pid " + std::to_string(::getpid()) + ", " +
                          without_deleted_mark(*exe));
    EXPECT_EQ(owner_of(ours.get(), kName), unique);

    // Not queued for it either: once the bus sees the holder gone, the name
    // is no one's.
    holder.reset();
    ASSERT_TRUE(test::wait_for([&] { return owner_of(ours.get(), kName) != unique; }));
    EXPECT_EQ(bus_name_owner(ours.get(), kName), std::nullopt);
}

TEST_F(NameClaimTest, ABusThatRefusesTheClaimIsAFailureWithItsReason) {
    auto ours = connect();
    ASSERT_TRUE(ours);
    std::string detail;
    // No one may ask for a unique name, nor for the bus's own.
    for (const char* name : {":1.999", "org.freedesktop.DBus"}) {
        SCOPED_TRACE(name);
        detail.clear();
        EXPECT_EQ(claim_bus_name(ours.get(), name, detail), NameClaim::Failed);
        EXPECT_FALSE(detail.empty());
    }
}

}  // namespace
}  // namespace quorvel::platform
