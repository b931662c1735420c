// quorvel-hosts-helper: rewrites the managed blocklist section of the hosts
// file and nothing else. pkexec starts it as root on behalf of the program:
//
//   quorvel-hosts-helper [--system-root DIR]
//
// It reads the wanted list on standard input (bounded; every name must be a
// plain host name in its normal form), writes the section as the program does
// in-process, and answers one line on standard output, "ok" or
// "error {kind} {message}". Exit status: 0 written, 1 refused or failed, 2 bad
// usage (pkexec itself answers 126 and 127).
//
// With --system-root the file is System32/drivers/etc/hosts under DIR, as the
// program finds it through $SystemRoot. Whichever file it is, it is written
// only when it and every folder above it can be changed by root alone, so the
// caller cannot steer the write to a file of its choosing.
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/hosts.h"
#include "platform/hosts_helper_protocol.h"

namespace {

using namespace quorvel;
namespace fs = std::filesystem;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Only root may change `path` (no links left in it) or any folder above it. A
// folder others may write to passes only with its sticky bit, where they
// cannot rename or remove the root-owned entry below it.
Result<void> check_only_root_can_change(const std::string& path) {
    auto refuse = [&path](const std::string& what) -> AppError {
        return AppError::permission_denied(fmt::format(
            "refusing to write {}: {} can be changed by users other than root", path, what));
    };
    fs::path current = "/";
    fs::path full(path);
    for (auto it = std::next(full.begin()); it != full.end(); ++it) {
        struct stat folder {};
        if (::lstat(current.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
            return refuse(current.string());
        }
        bool others_write = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (folder.st_uid != 0 || (others_write && (folder.st_mode & S_ISVTX) == 0)) {
            return refuse(current.string());
        }
        current /= *it;
    }
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0) return {};  // the rewrite reports it
    if (!S_ISREG(file.st_mode) || file.st_uid != 0 || (file.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return refuse(path);
    }
    return {};
}

// The real files, with the hosts file's links followed once, before the check:
// the rewrite then works on the checked path only.
class CheckedHostsFiles final : public platform::ForwardingHostsFiles {
  public:
    CheckedHostsFiles(std::unique_ptr<platform::HostsFiles> real, std::string resolved)
        : ForwardingHostsFiles(std::move(real)), resolved_(std::move(resolved)) {}
    Result<std::string, platform::HostsIoError> resolve(const std::string&) override {
        return resolved_;
    }

  private:
    std::string resolved_;
};

Result<std::string> read_request() {
    std::string text;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return AppError::from_errno(errno);
        }
        if (n == 0) return text;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > platform::kHostsHelperMaxRequestBytes) {
            return AppError::invalid(fmt::format("the request is longer than {} bytes",
                                                 platform::kHostsHelperMaxRequestBytes));
        }
    }
}

Result<void> run() {
    QV_TRY(std::string request, read_request());
    QV_TRY(auto entries, platform::decode_hosts_request(request));
    auto files = platform::make_hosts_files();
    QV_TRY(std::string path, platform::locate_existing_hosts(*files));
    auto real = files->resolve(path);
    if (!real) return platform::map_hosts_io_error(path, real.error());
    QV_CHECK(check_only_root_can_change(*real));
    CheckedHostsFiles checked(std::move(files), *real);
    return platform::rewrite_hosts_file(checked, entries);
}

}  // namespace

int main(int argc, char** argv) {
    ::umask(022);
    // Only the flag below decides which file is meant, never the environment.
    ::unsetenv("SystemRoot");
    if (argc == 3 && std::strcmp(argv[1], "--system-root") == 0 && argv[2][0] == '/') {
        ::setenv("SystemRoot", argv[2], 1);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--system-root /ABSOLUTE/DIR] < request\n",
                     std::string(platform::kHostsHelperName).c_str());
        return kExitUsage;
    }
    Result<void> outcome = run();
    std::string reply = platform::encode_hosts_reply(outcome);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
    return outcome ? 0 : kExitFailed;
}
