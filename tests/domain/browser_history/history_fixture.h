// A sandbox for the history reader: fixture folders for the Windows layout
// (LOCALAPPDATA, APPDATA) and the Linux one (HOME), a private temporary folder
// (TMPDIR), and real browser history databases written with SQLite.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "support/scoped_env.h"
#include "support/small_file.h"
#include "support/temp_dir.h"

namespace quorvel::test {

namespace fs = std::filesystem;

// One row of a browser's URL table.
struct HistoryEntry {
    std::string url;
    int64_t time = 0;  // in the browser's own unit
};

// The browsers' time columns for a Unix second.
inline int64_t chromium_time(int64_t unix_seconds) {
    return unix_seconds * 1'000'000 + 11'644'473'600'000'000;
}
inline int64_t firefox_time(int64_t unix_seconds) {
    return unix_seconds * 1'000'000;
}

enum class Journal { Rollback, Wal };

class HistoryTree {
  public:
    HistoryTree() {
        for (const fs::path& dir : {home_, tmp_}) fs::create_directories(dir);
        // Nothing of the real user's browsers is ever found: every root is the sandbox's.
        set_env("LOCALAPPDATA", nullptr);
        set_env("APPDATA", nullptr);
        set_env("XDG_CONFIG_HOME", nullptr);
        set_env("HOME", home_.c_str());
        set_env("TMPDIR", tmp_.c_str());
    }
    // Restores the variables newest first, so a name set twice ends as it began.
    ~HistoryTree() {
        while (!envs_.empty()) envs_.pop_back();
    }
    HistoryTree(const HistoryTree&) = delete;
    HistoryTree& operator=(const HistoryTree&) = delete;

    void set_env(const char* name, const char* value) {
        envs_.push_back(std::make_unique<ScopedEnv>(name, value));
    }

    // Points LOCALAPPDATA and APPDATA at the sandbox's Windows-layout folders.
    void use_windows_layout() {
        fs::create_directories(local_);
        fs::create_directories(app_data_);
        set_env("LOCALAPPDATA", local_.c_str());
        set_env("APPDATA", app_data_.c_str());
    }

    static void write_file(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    static std::string read_file(const fs::path& path) { return read_small_file(path); }

    // Writes a history database with `table(url, time_column)`; a `time_type`
    // without affinity keeps values in the storage class they are written in. In WAL mode the
    // returned connection must stay open: like a running browser's, it keeps
    // the rows in the -wal file, not yet in the main file.
    static db::Connection write_history(const fs::path& path, const std::string& table,
                                        const std::string& time_column,
                                        const std::vector<HistoryEntry>& entries,
                                        Journal journal = Journal::Rollback,
                                        const std::string& time_type = "INTEGER") {
        fs::create_directories(path.parent_path());
        auto conn = db::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        EXPECT_TRUE(conn.has_value()) << path;
        if (journal == Journal::Wal) {
            EXPECT_TRUE(conn->execute_batch("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0")
                            .has_value());
        }
        EXPECT_TRUE(conn->execute_batch("CREATE TABLE " + table +
                                        " (id INTEGER PRIMARY KEY, url LONGVARCHAR, " +
                                        time_column + " " + time_type + ")")
                        .has_value());
        for (const HistoryEntry& e : entries) {
            auto inserted = conn->execute(
                "INSERT INTO " + table + " (url, " + time_column + ") VALUES (?1, ?2)", e.url,
                e.time);
            EXPECT_TRUE(inserted.has_value()) << inserted.error().message();
        }
        return std::move(*conn);
    }

    static db::Connection write_chromium(const fs::path& path,
                                         const std::vector<HistoryEntry>& entries,
                                         Journal journal = Journal::Rollback) {
        return write_history(path, "urls", "last_visit_time", entries, journal);
    }
    static db::Connection write_firefox(const fs::path& path,
                                        const std::vector<HistoryEntry>& entries,
                                        Journal journal = Journal::Rollback) {
        return write_history(path, "moz_places", "last_visit_date", entries, journal);
    }

    // A Chromium-family folder directly below LOCALAPPDATA.
    fs::path local_history(const std::string& folder) const {
        return local_ / folder / "User Data" / "Default" / "History";
    }
    fs::path firefox_places(const std::string& profile) const {
        return app_data_ / "Mozilla" / "Firefox" / "Profiles" / profile / "places.sqlite";
    }

    // Every file below the temporary folder, as a path relative to it, sorted.
    std::vector<std::string> tmp_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(tmp_)) {
            if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), tmp_).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir root_;
    fs::path local_ = root_.path() / "Local";
    fs::path roaming_ = root_.path() / "Roaming";
    fs::path app_data_ = root_.path() / "AppData";
    fs::path home_ = root_.path() / "home";
    fs::path tmp_ = root_.path() / "tmp";
    // Where the copies go: this user's private folder in the temporary folder.
    fs::path copies_ = tmp_ / ("quorvel-history-" + std::to_string(::geteuid()));

  private:
    std::vector<std::unique_ptr<ScopedEnv>> envs_;
};

class HistoryTest : public ::testing::Test, public HistoryTree {};

}  // namespace quorvel::test
