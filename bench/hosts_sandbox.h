// A hosts file to rewrite, and the floor a rewrite is measured against: the
// same bytes written to a new file, flushed, renamed over the old one and the
// folder flushed, with nothing else around it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/linux/regular_file.h"
#include "table_rows.h"

namespace bench_hosts {

namespace fs = std::filesystem;

// A temporary $SystemRoot (under $QUORVEL_BENCH_DIR, else the temp folder)
// with a 200-line hosts file; removed, and $SystemRoot unset, on destruction.
class Sandbox {
  public:
    explicit Sandbox(const std::string& name) {
        const char* base = std::getenv("QUORVEL_BENCH_DIR");
        std::string pattern =
            (fs::path(base != nullptr ? base : fs::temp_directory_path()) / (name + "-XXXXXX"))
                .string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        fs::create_directories(etc());
        std::ofstream out(hosts());
        for (int i = 0; i < 200; ++i)
            out << "10.0." << i / 250 << "." << i % 250 << " host" << i << ".lan\n";
        setenv("SystemRoot", root_.c_str(), 1);
    }
    ~Sandbox() {
        if (root_.empty()) return;
        unsetenv("SystemRoot");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    bool ready() const { return !root_.empty(); }
    const fs::path& root() const { return root_; }
    fs::path etc() const { return root_ / "System32" / "drivers" / "etc"; }
    fs::path hosts() const { return etc() / "hosts"; }

    std::string read_hosts() const {
        // The sandbox's file is a few kilobytes; the cap only bounds a stray one.
        constexpr size_t kMaxBytes = 8 * 1024 * 1024;
        return quorvel::platform::read_regular_file(hosts().string(), kMaxBytes).value_or("");
    }

  private:
    fs::path root_;
};

// The floor: `bytes` to a new file beside `target`, fsync, rename over
// `target`, fsync of the folder. False when a step failed.
inline bool write_floor(const fs::path& target, std::string_view bytes) {
    fs::path temp = target.string() + ".floor-tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) return false;
    int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

// The floor's loop: `bytes` written beside the hosts file in `etc`, each iteration.
inline void time_write_floor(benchmark::State& state, const fs::path& etc,
                             const std::string& bytes) {
    state.SetLabel(std::to_string(bytes.size()) + " bytes");
    for (auto _ : state) {
        if (!write_floor(etc / "hosts.floor", bytes)) {
            state.SkipWithError("the floor's write failed");
            break;
        }
    }
}

// Runs the benchmarks (repeated, interleaved) and prints the row of `ours`, a rewrite of
// 10,000 domains, against BM_HostsWriteFloor timed in the same run.
inline int run_with_rewrite_row(int argc, char** argv, const std::string& ours_name,
                                const std::string& figure) {
    bench_rows::Collector collector;
    if (!bench_rows::run(
            argc, argv,
            {"--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
             "--benchmark_report_aggregates_only=true"},
            collector)) {
        return 1;
    }
    const auto* ours = collector.find(ours_name + "/real_time");
    const auto* floor = collector.find("BM_HostsWriteFloor/real_time");
    if (ours == nullptr || floor == nullptr) return 0;  // filtered out
    bench_rows::header();
    bench_rows::row(figure, bench_rows::fixed(ours->real_ms, 2) + " ms",
                    "write the same bytes + fsync + rename + folder fsync: " +
                        bench_rows::fixed(floor->real_ms, 2) + " ms (ratio: information)",
                    ours->real_ms / floor->real_ms, "< 20 ms", ours->real_ms < 20);
    return 0;
}

}  // namespace bench_hosts
