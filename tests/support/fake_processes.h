// A scripted process table: processes that answer a close request by leaving
// after some looks, or ignore it, and terminations that succeed or fail.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace quorvel::test {

// How one scripted process behaves when asked to close or ended.
struct ProcessScript {
    // What a close request answers: requests posted, or none (asking failed).
    std::optional<uint32_t> close_answer = 1;
    // Looks after a close request at which the process is gone; none: it stays.
    std::optional<int> leaves_after_looks;
    platform::TerminateOutcome terminate_answer = platform::TerminateOutcome::Terminated;

    // Asked with `posts` requests, it leaves at the `looks`-th look.
    static ProcessScript leaves_after(int looks, uint32_t posts = 1) {
        ProcessScript s;
        s.close_answer = posts;
        s.leaves_after_looks = looks;
        return s;
    }
    // Asking answers `answer`; the process stays until ended by force.
    static ProcessScript stays(
        std::optional<uint32_t> answer,
        platform::TerminateOutcome terminate = platform::TerminateOutcome::Terminated) {
        ProcessScript s;
        s.close_answer = answer;
        s.terminate_answer = terminate;
        return s;
    }
};

class FakeProcessTable final : public platform::ProcessTable {
  public:
    void add(uint32_t pid, std::string name, std::optional<std::string> exe_path,
             ProcessScript script = ProcessScript()) {
        platform::ProcessEntry entry;
        entry.pid = pid;
        entry.name = std::move(name);
        entry.exe_path = std::move(exe_path);
        // The table's own user's, as every process of a desktop session is.
        entry.uid = own_uid_value;
        running.push_back(std::move(entry));
        scripts[pid] = script;
    }
    // The entry of `pid`, to give it another user, parent or session.
    platform::ProcessEntry& entry(uint32_t pid) {
        return *std::find_if(running.begin(), running.end(),
                             [&](const auto& p) { return p.pid == pid; });
    }
    // A process at `exe_path` named after its file name.
    void add_exe(uint32_t pid, const std::string& exe_path,
                 ProcessScript script = ProcessScript()) {
        add(pid, exe_path.substr(exe_path.find_last_of('/') + 1), exe_path, script);
    }

    std::vector<platform::ProcessEntry> snapshot() override {
        ++snapshots;
        return running;
    }
    std::optional<std::vector<uint32_t>> pids() override {
        if (!lists_pids) return std::nullopt;
        ++pid_listings;
        std::vector<uint32_t> out;
        for (const auto& p : running) out.push_back(p.pid);
        return out;
    }
    std::optional<std::string> program_path(uint32_t pid) override {
        ++path_reads;
        for (const auto& p : running) {
            if (p.pid == pid) return p.exe_path;
        }
        return std::nullopt;
    }

    bool is_present(uint32_t pid) override {
        int n = ++looks[pid];
        auto& script = scripts[pid];
        bool asked = std::count(close_requests.begin(), close_requests.end(), pid) > 0;
        if (asked && script.leaves_after_looks && n >= *script.leaves_after_looks) remove(pid);
        return std::any_of(running.begin(), running.end(),
                           [&](const auto& p) { return p.pid == pid; });
    }

    uint32_t own_pid() override { return own_pid_value; }
    Result<std::string> own_exe_path() override {
        if (own_path) return *own_path;
        return AppError::io("No such file or directory (os error 2)");
    }
    std::optional<std::string> own_first_argument() override { return own_argument; }
    uint32_t own_uid() override { return own_uid_value; }
    bool is_display_server(uint32_t pid) override { return display_servers.count(pid) != 0; }
    std::optional<uint32_t> graphical_session_leader() override { return graphical_leader; }

    std::optional<uint32_t> request_close(uint32_t pid) override {
        close_requests.push_back(pid);
        return scripts[pid].close_answer;
    }

    platform::TerminateOutcome terminate(uint32_t pid) override {
        terminated.push_back(pid);
        auto outcome = scripts[pid].terminate_answer;
        if (outcome == platform::TerminateOutcome::Terminated) remove(pid);
        return outcome;
    }

    void remove(uint32_t pid) {
        std::erase_if(running, [&](const auto& p) { return p.pid == pid; });
    }

    std::vector<platform::ProcessEntry> running;
    std::map<uint32_t, ProcessScript> scripts;
    uint32_t own_pid_value = 1;
    std::optional<std::string> own_path = "/opt/quorvel/quorvel";
    std::optional<std::string> own_argument = "/opt/quorvel/quorvel";
    uint32_t own_uid_value = 1000;
    std::set<uint32_t> display_servers;
    std::optional<uint32_t> graphical_leader;

    // Whether the cheap listing is offered (else only snapshots are).
    bool lists_pids = true;

    int snapshots = 0;
    int pid_listings = 0;
    int path_reads = 0;
    std::vector<uint32_t> close_requests;
    std::vector<uint32_t> terminated;
    std::map<uint32_t, int> looks;
};

}  // namespace quorvel::test
