#include "platform/linux/proc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string_view>

#include "platform/linux/regular_file.h"
#include "platform/linux/sandbox_apps.h"

namespace quorvel::platform {

namespace {

// Far beyond any real info or cgroup file; a larger one is not read.
constexpr size_t kMaxSandboxFileBytes = 64 * 1024;

std::string proc_dir(uint32_t pid) {
    return "/proc/" + std::to_string(pid);
}

}  // namespace

std::optional<uint32_t> real_uid_of(uint32_t pid) {
    std::ifstream in(proc_dir(pid) + "/status");
    std::string line;
    // "Uid:" then the real, effective, saved and file-system ids.
    while (std::getline(in, line)) {
        std::string_view rest(line);
        if (!rest.starts_with("Uid:")) continue;
        rest.remove_prefix(4);
        size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(start);
        uint32_t uid = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), uid);
        if (ec != std::errc() || end == rest.data()) return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

Result<std::string> read_proc_link(const std::string& link) {
    std::string buf(256, '\0');
    while (true) {
        ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
        if (n < 0) return AppError::from_errno(errno);
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string without_deleted_mark(std::string path) {
    constexpr std::string_view kMark = " (deleted)";
    if (path.ends_with(kMark)) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) path.resize(path.size() - kMark.size());
    }
    return path;
}

std::optional<std::string> sandboxed_program_path(uint32_t pid) {
    const std::string dir = proc_dir(pid);
    // Read through the process's own root: the file is the sandbox's, which
    // the host's root does not have.
    if (auto text = read_regular_file(dir + "/root/.flatpak-info", kMaxSandboxFileBytes)) {
        if (auto info = parse_flatpak_info(*text)) return flatpak_launcher_for(*info);
    }
    // The cgroup also tells which of a snap's apps this is.
    if (auto text = read_regular_file(dir + "/cgroup", kMaxSandboxFileBytes)) {
        if (auto app = snap_app_from_cgroup(*text)) return snap_launcher(*app);
    }
    if (auto exe = read_proc_link(dir + "/exe")) {
        if (auto app = snap_app_from_exe(*exe)) return snap_launcher(*app);
    }
    return std::nullopt;
}

Result<std::string> program_path_of(uint32_t pid) {
    if (auto launcher = sandboxed_program_path(pid)) return std::move(*launcher);
    auto exe = read_proc_link(proc_dir(pid) + "/exe");
    if (!exe) return exe.error();
    return without_deleted_mark(std::move(*exe));
}

}  // namespace quorvel::platform
