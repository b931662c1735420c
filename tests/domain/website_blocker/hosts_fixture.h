// A temp Windows-style tree with a hosts file, found through $SystemRoot, and
// a website blocker over it whose timed tasks tests run by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/changes.h"
#include "db/repo/sites.h"
#include "domain/blocklist/blocklist_subscribers.h"
#include "domain/blocklist/temporary_unblocks.h"
#include "domain/website_blocker/website_blocker.h"
#include "platform/hosts.h"
#include "support/db_fixture.h"
#include "support/manual_timers.h"
#include "support/scoped_env.h"
#include "support/small_file.h"
#include "support/wait.h"

namespace quorvel::test {

// The real file operations, with refusals a test can switch on: CI runs as
// root, where the kernel refuses nothing.
class ScriptedHostsFiles final : public platform::ForwardingHostsFiles {
  public:
    // The script is shared through a shared_ptr, so a test can change refusals and hooks while the
    // blocker holds the files object.
    struct Script {
        std::optional<platform::HostsIoError> refuse_read;
        std::optional<platform::HostsIoError> refuse_write;
        std::optional<platform::HostsIoError> refuse_replace;
        // Every path passed to write_temp, in call order, refused attempts included.
        std::vector<std::string> temp_paths;
        // Runs once the temporary file is written, before the rewrite looks
        // at the hosts file again: another program's edit goes here.
        std::function<void()> after_write_temp;
    };
    // The fallback goes on to make_hosts_files; left empty, locating fails when $SystemRoot is
    // unset.
    explicit ScriptedHostsFiles(std::shared_ptr<Script> script, std::string fallback = "")
        : ForwardingHostsFiles(platform::make_hosts_files(std::move(fallback))),
          script_(std::move(script)) {}

    Result<std::string, platform::HostsIoError> read(const std::string& path) override {
        // A refusal returns before anything is forwarded, so the real file is never read or
        // touched.
        if (script_->refuse_read) return *script_->refuse_read;
        return ForwardingHostsFiles::read(path);
    }
    Result<void, platform::HostsIoError> write_temp(const std::string& temp_path,
                                                    std::string_view bytes,
                                                    const std::string& like_path) override {
        // Recorded before the refusal check, so refused attempts are counted too.
        script_->temp_paths.push_back(temp_path);
        if (script_->refuse_write) {
            // As a refused write leaves it: created, partly written.
            std::ofstream(temp_path) << "partial";
            return *script_->refuse_write;
        }
        auto written = ForwardingHostsFiles::write_temp(temp_path, bytes, like_path);
        // The hook runs only after a successful write, before the result is returned.
        if (written && script_->after_write_temp) script_->after_write_temp();
        return written;
    }
    Result<void, platform::HostsIoError> replace(const std::string& from,
                                                 const std::string& to) override {
        if (script_->refuse_replace) return *script_->refuse_replace;
        return ForwardingHostsFiles::replace(from, to);
    }

  private:
    std::shared_ptr<Script> script_;
};

// True in the first field marks access as denied; the blocker answers such a refusal with the
// elevation text.
inline const platform::HostsIoError kAccessDenied{true, "Permission denied (os error 13)"};

inline std::string read_file(const std::string& path) {
    return read_small_file(path);
}

inline void write_file(const std::string& path, const std::string& bytes) {
    // Binary and trunc mode write the bytes as given, CR LF and zeros included, over any old
    // content.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class HostsTest : public DbTest {
  protected:
    // Whose section the blocker writes.
    static constexpr uint32_t kUser = 1001;

    void SetUp() override {
        DbTest::SetUp();
        // A Windows-style tree under the test folder; $SystemRoot points at it so the hosts file
        // is found in System32/drivers/etc.
        root_ = dir_.path() / "Windows";
        std::filesystem::create_directories(root_ / "System32" / "drivers" / "etc");
        hosts_ = (root_ / "System32" / "drivers" / "etc" / "hosts").string();
        write_file(hosts_, "127.0.0.1 localhost\n");
        // env_ is optional so the ScopedEnv can be built here, once root_ is known.
        env_.emplace("SystemRoot", root_.string().c_str());
        blocker_ = make_blocker();
        // What the program's services do on a write to the stored list.
        stored_list_notice_ = db_->notices().subscribe(db::Change::Blocklist, [this](db::Changes) {
            subscribers_.stored_list_changed();
            ++stored_list_changes_;
        });
    }
    // Each blocker gets a fresh ScriptedHostsFiles over the same shared script_, and the fixture's
    // timers_ unless others are passed.
    std::shared_ptr<domain::WebsiteBlocker> make_blocker(Timers* timers = nullptr) {
        return std::make_shared<domain::WebsiteBlocker>(domain::WebsiteBlockerDeps{
            db_,
            platform::make_direct_hosts_writer(std::make_unique<ScriptedHostsFiles>(script_),
                                               kUser),
            unblocks_, subscribers_, timers != nullptr ? *timers : timers_});
    }

    // Runs the timed task scheduled n-th, now, on this thread.
    void run_timer(size_t n) {
        ASSERT_LT(n, timers_.scheduled());
        ASSERT_TRUE(timers_.run(n)) << "task " << n << " already ran or was moved on";
    }

    std::vector<std::string> stored() {
        auto guard = db_->lock();
        auto rows = db::list_blocked_websites(*guard);
        EXPECT_TRUE(rows.has_value());
        std::vector<std::string> out;
        if (rows) {
            for (auto& r : *rows) out.push_back(r.domain);
        }
        return out;
    }
    void store(const std::string& domain) {
        auto guard = db_->lock();
        ASSERT_TRUE(db::add_blocked_website(*guard, domain).has_value());
    }
    bool hosts_blocks(const std::string& domain) {
        // The match needs a newline on both sides, so it catches a whole line only: a.com does not
        // match a line for xa.com or a.com.au.
        return read_file(hosts_).find("\n255.255.255.255 " + domain + "\n") != std::string::npos;
    }
    std::vector<std::string> folder_entries() {
        std::vector<std::string> names;
        for (const auto& e :
             std::filesystem::directory_iterator(root_ / "System32" / "drivers" / "etc")) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    std::filesystem::path root_;
    std::string hosts_;
    std::optional<ScopedEnv> env_;
    // Made with the fixture, before SetUp, so every blocker made later shares this one script.
    std::shared_ptr<ScriptedHostsFiles::Script> script_ =
        std::make_shared<ScriptedHostsFiles::Script>();
    ManualTimers timers_;
    domain::BlocklistSubscribers subscribers_;
    // Declared after subscribers_ because it is built from it; moving these members would hand it
    // an unbuilt object.
    domain::TemporaryUnblocks unblocks_{subscribers_};
    int stored_list_changes_ = 0;
    std::shared_ptr<domain::WebsiteBlocker> blocker_;
    db::ChangeSubscription stored_list_notice_;
};

}  // namespace quorvel::test
