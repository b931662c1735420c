// A database on 2024-06-15 (UTC) with foreground and site rows written the way
// a test lists them: gathered, then stored in one transaction by flush().
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "support/clock.h"
#include "support/db_fixture.h"

namespace quorvel::test {

class UsageRowsTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        clock_.set("2024-06-15T12:00:00Z");
    }

    void fg(const std::string& key, const std::string& name, const std::string& date,
            int64_t seconds) {
        pending_ += fmt::format("INSERT INTO foreground_usage VALUES ('{}', '{}', '{}', {});", key,
                                name, date, seconds);
    }
    void site(const std::string& date, const std::string& domain, int64_t seconds) {
        pending_ +=
            fmt::format("INSERT INTO site_time VALUES ('{}', '{}', {}, '{}T00:00:00+00:00');", date,
                        domain, seconds, date);
    }
    void flush() {
        if (pending_.empty()) return;
        exec("BEGIN;" + pending_ + "COMMIT;");
        pending_.clear();
    }

    std::string pending_;
    ScopedTz tz_{"UTC0"};
    FakeClock clock_;
};

}  // namespace quorvel::test
