#include "platform/linux/proc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
    auto read = read_regular_file(proc_dir(pid) + "/status", kMaxProcFileBytes);
    if (!read) return std::nullopt;
    std::string_view text = *read;
    // "Uid:" then the real, effective, saved and file-system ids.
    for (size_t at = 0; at < text.size();) {
        size_t line_end = text.find('\n', at);
        if (line_end == std::string_view::npos) line_end = text.size();
        std::string_view rest = text.substr(at, line_end - at);
        at = line_end + 1;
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

namespace {

// `exe` is the process's executable link as read, or its error.
std::optional<std::string> sandboxed_program_path(const std::string& dir,
                                                  const Result<std::string>& exe) {
    // Read through the process's own root: the file is the sandbox's, which
    // the host's root does not have.
    if (auto text = read_regular_file(dir + "/root/.flatpak-info", kMaxSandboxFileBytes)) {
        if (auto info = parse_flatpak_info(*text)) return flatpak_launcher_for(*info);
    }
    // The cgroup also tells which of a snap's apps this is.
    if (auto text = read_regular_file(dir + "/cgroup", kMaxSandboxFileBytes)) {
        if (auto app = snap_app_from_cgroup(*text)) return snap_launcher(*app);
    }
    if (exe) {
        if (auto app = snap_app_from_exe(*exe)) return snap_launcher(*app);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> sandboxed_program_path(uint32_t pid) {
    const std::string dir = proc_dir(pid);
    return sandboxed_program_path(dir, read_proc_link(dir + "/exe"));
}

Result<std::string> program_path_of(uint32_t pid) {
    // The link is read once and serves both the Snap check and the answer.
    const std::string dir = proc_dir(pid);
    auto exe = read_proc_link(dir + "/exe");
    if (auto launcher = sandboxed_program_path(dir, exe)) return std::move(*launcher);
    if (!exe) return exe.error();
    return without_deleted_mark(std::move(*exe));
}

}  // namespace quorvel::platform
