#include "platform/linux/hosts_helper_writer.h"

#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

#include "common/log.h"
#include "common/text.h"
#include "platform/hosts_helper_protocol.h"
#include "platform/hosts_lock_record.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/process.h"

namespace quorvel::platform {

namespace {

namespace fs = std::filesystem;

// pkexec's own answers: the user dismissed the prompt, or polkit said no
// (or pkexec could not ask).
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

auto logger() {
    return log::get("website_blocker");
}

// An executable file at this absolute path.
bool is_executable_file(const std::string& path) {
    return !path.empty() && resolve_program({path}, "").has_value();
}

class HelperHostsWriter final : public HostsWriter {
  public:
    HelperHostsWriter(std::unique_ptr<HostsFiles> files, HostsHelperLaunch launch,
                      std::string record)
        : files_(std::move(files)), launch_(std::move(launch)), record_(std::move(record)) {}

    Result<void> write_blocklist(const BlocklistEntries& entries) override {
        return ask_helper(encode_hosts_request(entries));
    }

    Result<void> remove_blocklist() override {
        // Asking costs a prompt at worst: a file without our section needs none.
        QV_TRY(std::string path, locate_existing_hosts(*files_));
        auto bytes = files_->read(path);
        if (bytes && remove_blocklist_bytes(*bytes, user_) == *bytes) return {};
        return ask_helper(encode_hosts_removal_request());
    }

    Result<bool> in_step(const BlocklistEntries& entries) override {
        return hosts_file_in_step(*files_, user_, entries);
    }

    Result<std::vector<HostsLockWindow>> recorded_locks() override {
        return read_recorded_locks(record_);
    }

  private:
    Result<void> ask_helper(const std::string& request) {
        QV_TRY(std::string path, locate_existing_hosts(*files_));
        auto refused = [&path](std::string_view why) {
            logger()->warn("the hosts helper did not run: {}", why);
            return map_hosts_io_error(path, HostsIoError{true, std::string(why)});
        };
        if (launch_.launcher.empty()) return refused("pkexec is not installed");
        if (launch_.helper.empty()) {
            return refused(fmt::format("{} is not installed", kHostsHelperName));
        }

        std::vector<std::string> argv = {launch_.launcher, "--disable-internal-agent",
                                         launch_.helper};
        // The helper finds the file as this process does; pkexec passes no
        // environment on, so the folder goes as an argument.
        if (const char* root = std::getenv("SystemRoot")) {
            argv.insert(argv.end(), {"--system-root", root});
        }
        // pkexec refuses a $SHELL it does not know; it needs nothing of ours.
        const std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
        auto ran = run_process_with_input(argv, env, request, launch_.timeout);
        if (!ran) return refused(fmt::format("{} could not be started", launch_.launcher));
        if (auto reply = decode_hosts_reply(ran->out)) {
            // What the helper noted (a hosts file written in place, markers it
            // left alone) is logged once a run: every later write says the same.
            for (std::string_view line : split(ran->err, '\n')) note(line);
            return *reply;
        }
        std::string said(trim_unicode(ran->err));
        if (ran->timed_out) return refused("no answer in time");
        if (ran->status == kPkexecDismissed || ran->status == kPkexecNotAuthorized) {
            return refused(said.empty() ? "polkit did not authorise it" : said);
        }
        return AppError::io(fmt::format(
            "the hosts helper failed ({}){}",
            ran->status ? fmt::format("exit status {}", *ran->status) : "ended by a signal",
            said.empty() ? "" : ": " + said));
    }

    void note(std::string_view line) {
        std::string text(trim_unicode(line));
        if (text.empty()) return;
        std::lock_guard lock(noted_mu_);
        if (noted_.insert(text).second) logger()->info("{}", text);
    }

    std::unique_ptr<HostsFiles> files_;
    HostsHelperLaunch launch_;
    std::string record_;
    std::mutex noted_mu_;
    std::set<std::string> noted_;
    // The helper writes the section of the user pkexec ran it for: this one.
    uint32_t user_ = static_cast<uint32_t>(::getuid());
};

}  // namespace

HostsHelperLaunch find_hosts_helper() {
    HostsHelperLaunch launch;
    const char* pkexec = std::getenv(kPkexecVariable);
    const char* path = std::getenv("PATH");
    launch.launcher =
        pkexec != nullptr && *pkexec != '\0'
            ? std::string(pkexec)
            : resolve_program({"pkexec"}, path != nullptr ? path : "/usr/bin:/bin").value_or("");
    std::error_code ec;
    fs::path own = fs::read_symlink("/proc/self/exe", ec);
    std::string beside = ec ? std::string() : (own.parent_path() / kHostsHelperName).string();
    if (is_executable_file(beside)) {
        launch.helper = beside;
    } else if (is_executable_file(QUORVEL_HOSTS_HELPER_PATH)) {
        launch.helper = QUORVEL_HOSTS_HELPER_PATH;
    }
    return launch;
}

std::unique_ptr<HostsWriter> make_helper_hosts_writer(std::unique_ptr<HostsFiles> files,
                                                      HostsHelperLaunch launch,
                                                      std::string lock_record_path) {
    return std::make_unique<HelperHostsWriter>(std::move(files), std::move(launch),
                                               std::move(lock_record_path));
}

std::unique_ptr<HostsWriter> make_system_hosts_writer() {
    // Root writes itself, as the administrator, and keeps no lock record;
    // anyone else asks polkit to run the helper, which keeps this user's.
    if (::geteuid() == 0) {
        return make_direct_hosts_writer(make_hosts_files(), static_cast<uint32_t>(::getuid()));
    }
    return make_helper_hosts_writer(make_hosts_files(), find_hosts_helper(),
                                    hosts_lock_record_path(static_cast<uint32_t>(::getuid())));
}

}  // namespace quorvel::platform
