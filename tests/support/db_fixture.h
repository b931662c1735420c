// A real database file in a temp folder, opened and migrated like at start-up.
#pragma once

#include <gtest/gtest.h>

#include "db/database.h"
#include "support/temp_dir.h"

namespace quorvel::test {

class DbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.file("quorvel.sqlite");
        auto opened = db::open_database(path_);
        ASSERT_TRUE(opened.has_value()) << opened.error().display();
        db_ = *opened;
    }

    // Runs SQL on the shared connection under its lock; fails the test on error.
    void exec(const std::string& sql) {
        auto guard = db_->lock();
        auto r = guard->execute_batch(sql);
        ASSERT_TRUE(r.has_value()) << r.error().display() << "\n" << sql;
    }

    // The first column of the first row as an integer.
    int64_t scalar(const std::string& sql) {
        auto guard = db_->lock();
        auto r = guard->query_row(sql, db::column<int64_t>(0));
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r.value_or(-1);
    }

    TempDir dir_;
    std::string path_;
    db::DbHandle db_;
};

}  // namespace quorvel::test
