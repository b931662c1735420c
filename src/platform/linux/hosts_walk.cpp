/*
 * Reaches the hosts file from "/" one name at a time, through folder descriptors and
 * fstatat/openat calls that never follow a link, and yields the open folder that holds the file
 * together with the file's bare name. Each folder on the way must be root's and writable only by
 * root, or sticky. A link of root's is resolved by putting its target's names in front of the
 * names still to walk. WalkedHostsFiles then serves a rewrite only for names in that one folder,
 * reached through its descriptor and passing everything else to make_hosts_files(); read and
 * overwrite check the file again before they touch it.
 */
#include "platform/linux/hosts_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/hosts_files_at.h"

namespace quorvel::platform {

namespace {

// With O_NOFOLLOW, a name that has become a link makes openat fail with ELOOP, which the walk
// turns into a refusal.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Non-blocking and no controlling terminal: whatever the name turns out to
// be, opening it must not wait or act.
constexpr int kFileFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

bool others_may_write(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A folder others may write still passes with its sticky bit: a root-owned folder of mode 01777
// has others_may_write true but S_ISVTX set.
bool only_root_changes_folder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == 0 &&
           (!others_may_write(st) || (st.st_mode & S_ISVTX) != 0);
}

// Empty pieces are dropped, so "/etc//hosts" gives "etc", "hosts" and "" gives none, while "." and
// ".." are kept for the walk. Tracing "a/b": "a" is taken, pos becomes 2, no slash is found so
// slash becomes 3 and "b" is taken, then pos 4 ends the loop.
std::deque<std::string> names_of(std::string_view path) {
    std::deque<std::string> names;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > pos) names.emplace_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return names;
}

AppError refuse(std::string_view path, std::string_view what) {
    return AppError::permission_denied(fmt::format(
        "refusing to write {}: {} can be changed by users other than root", path, what));
}

AppError failed(std::string_view what, int error) {
    return AppError::io(fmt::format("{}: {}", what, AppError::from_errno(error).message()));
}

// The file itself, checked again on every open: only a regular file of
// root's that root alone may write.
Result<void> check_file(int folder, const std::string& name, std::string_view shown) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link standing in the file's place fail the regular-file test
    // below rather than be followed.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return AppError::not_found(fmt::format("hosts file not found at {}", shown));
        return failed(shown, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return AppError::permission_denied(
            fmt::format("refusing to write {}: it is not a regular file", shown));
    }
    if (st.st_uid != 0 || others_may_write(st)) return refuse(shown, shown);
    return {};
}

struct OpenFolder {
    UniqueFd fd;
    // The root folder's path is kept empty so that parent.path + "/" + name gives "/etc" and not
    // "//etc".
    std::string path;  // "" for "/"
};

class WalkedHostsFiles final : public ForwardingHostsFiles {
  public:
    WalkedHostsFiles(WalkedHostsFile walked, std::string shown)
        : ForwardingHostsFiles(make_hosts_files()),
          walked_(std::move(walked)),
          shown_(std::move(shown)),
          path_(walked_.path()) {}

    Result<std::string> locate() override { return shown_; }
    bool exists(const std::string& path) override { return path == shown_ || path == path_; }
    Result<std::string, HostsIoError> resolve(const std::string&) override { return path_; }

    // The hosts file, or another file of root's in its folder (the copy a
    // rewrite in place keeps beside it).
    Result<std::string, HostsIoError> read(const std::string& path) override {
        // The hosts file's own name by default; any other path must be a bare name in the walked
        // folder.
        std::optional<std::string> name = walked_.name;
        if (path != shown_ && path != path_) name = name_in_folder(path);
        if (!name) return outside(path);
        if (auto checked = check_file(walked_.folder.get(), *name, path); !checked) {
            return HostsIoError{false, checked.error().message()};
        }
        return read_hosts_at(walked_.folder.get(), *name, kFileFlags);
    }

    Result<void, HostsIoError> write_temp(const std::string& temp_path, std::string_view bytes,
                                          const std::string& like_path) override {
        auto name = name_in_folder(temp_path);
        // The temporary file may only stand in for the hosts file. Its metadata is passed to
        // write_temp_at when it can be read, otherwise none is passed.
        if (!name || like_path != path_) return outside(temp_path);
        struct stat like {};
        bool have_like =
            ::fstatat(walked_.folder.get(), walked_.name.c_str(), &like, AT_SYMLINK_NOFOLLOW) == 0;
        QV_CHECK(write_temp_at(walked_.folder.get(), *name, bytes, have_like ? &like : nullptr));
        // Flushing the folder here makes the temporary file's entry durable before replace renames
        // it.
        flush_folder(walked_.folder.get());
        return {};
    }

    Result<void, HostsIoError> replace(const std::string& from, const std::string& to) override {
        auto name = name_in_folder(from);
        if (!name || to != path_) return outside(from);
        // Both names are resolved against the same folder descriptor, so the rename never looks up
        // a path.
        if (::renameat(walked_.folder.get(), name->c_str(), walked_.folder.get(),
                       walked_.name.c_str()) != 0) {
            int error = errno;
            HostsIoError refused{false, failed("replacing " + to, error).message()};
            // A mount point stands where the file is.
            refused.cannot_replace = error == EBUSY || error == EXDEV;
            return refused;
        }
        flush_folder(walked_.folder.get());
        return {};
    }

    Result<void, HostsIoError> overwrite(const std::string& path, std::string_view old,
                                         std::string_view bytes) override {
        if (path != shown_ && path != path_) return outside(path);
        if (auto checked = check_file(walked_.folder.get(), walked_.name, path_); !checked) {
            return HostsIoError{false, checked.error().message()};
        }
        // The walked folder by its descriptor, never by its path again: the
        // kernel resolves /proc/self/fd/N to the folder the walk opened.
        auto written = ForwardingHostsFiles::overwrite(
            fmt::format("/proc/self/fd/{}/{}", walked_.folder.get(), walked_.name), old, bytes);
        if (!written) {
            return HostsIoError{false,
                                fmt::format("writing {} failed: {}", path_, written.error().text)};
        }
        return {};
    }

    void remove(const std::string& path) override {
        // The hosts file itself is never removed this way, only other names in its folder.
        if (auto name = name_in_folder(path); name && *name != walked_.name) {
            (void)::unlinkat(walked_.folder.get(), name->c_str(), 0);
        }
    }

    std::vector<std::string> list_folder(const std::string& folder) override {
        std::vector<std::string> names;
        if (folder != walked_.folder_path) return names;
        // fdopendir takes ownership of the descriptor it is given and closedir closes it, so a
        // fresh descriptor for "." is opened and walked_.folder stays open.
        int fd = ::openat(walked_.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return names;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return names;
        }
        while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        ::closedir(dir);
        return names;
    }

  private:
    // The bare name of a path in the walked folder; none for any other path.
    std::optional<std::string> name_in_folder(const std::string& path) const {
        // With folder "/etc", "/etc/hosts.tmp" gives "hosts.tmp", while "/etc/sub/x", "/etc/" and
        // "/etcx" give none.
        std::string prefix = walked_.folder_path == "/" ? "/" : walked_.folder_path + "/";
        if (!path.starts_with(prefix)) return std::nullopt;
        std::string name = path.substr(prefix.size());
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            return std::nullopt;
        }
        return name;
    }
    HostsIoError outside(const std::string& path) const {
        return HostsIoError{false, fmt::format("{} is outside {}", path, walked_.folder_path)};
    }

    WalkedHostsFile walked_;
    std::string shown_;
    std::string path_;
};

}  // namespace

std::string WalkedHostsFile::path() const {
    return folder_path == "/" ? "/" + name : folder_path + "/" + name;
}

Result<WalkedHostsFile> walk_to_hosts_file(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return AppError::invalid(fmt::format("the hosts file's path is not absolute: {}", path));
    }
    auto missing = [&path] {
        return AppError::not_found(fmt::format("hosts file not found at {}", path));
    };

    std::vector<OpenFolder> folders;
    {
        // The walk's start; the same ownership rule applies to "/" as to every folder below it.
        UniqueFd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!root.valid() || ::fstat(root.get(), &st) != 0) return failed("/", errno);
        if (!only_root_changes_folder(st)) return refuse(path, "/");
        folders.push_back({std::move(root), ""});
    }

    // Names still to walk. Link targets are spliced in at the front, so this is a deque rather
    // than the path.
    std::deque<std::string> pending = names_of(path);
    int links = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        // ".." returns to the folder the walk actually came through, and at "/" it stays there:
        // "/.." is "/".
        if (name == "..") {
            if (folders.size() > 1) folders.pop_back();
            continue;
        }
        // This reference is only used before the push_back at the end of the iteration can move
        // the vector.
        OpenFolder& parent = folders.back();
        std::string shown = parent.path + "/" + name;
        struct stat st {};
        if (::fstatat(parent.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return missing();
            return failed(shown, errno);
        }
        if (S_ISLNK(st.st_mode)) {
            // Root's link in root's folder says where root meant the file to be.
            if (st.st_uid != 0) return refuse(path, shown);
            if (++links > kMaxWalkLinks) {
                return AppError::io(fmt::format("{}: too many levels of links", path));
            }
            char target[PATH_MAX];
            ssize_t n = ::readlinkat(parent.fd.get(), name.c_str(), target, sizeof target);
            if (n < 0) return failed(shown, errno);
            // A result that fills the whole buffer may be truncated, so it is treated as too long.
            if (static_cast<size_t>(n) == sizeof target) return failed(shown, ENAMETOOLONG);
            std::string_view where(target, static_cast<size_t>(n));
            auto names = names_of(where);
            // For hosts -> ../run/hosts found in /etc, the pending names become "..", "run",
            // "hosts" and the walk goes on from /etc.
            pending.insert(pending.begin(), names.begin(), names.end());
            // An absolute target restarts from "/", the only folder kept.
            if (where.starts_with('/')) folders.resize(1);
            continue;
        }
        // The last name is the file. The walk keeps its parent's descriptor rather than opening
        // the file.
        if (pending.empty()) {
            QV_CHECK(check_file(parent.fd.get(), name, path));
            return WalkedHostsFile{std::move(parent.fd), parent.path.empty() ? "/" : parent.path,
                                   name};
        }
        UniqueFd folder(::openat(parent.fd.get(), name.c_str(), kFolderFlags));
        if (!folder.valid()) {
            // ENOTDIR means a name on the way is no folder, which is reported as a missing file.
            if (errno == ENOENT || errno == ENOTDIR) return missing();
            // A link that root put there since it was looked at.
            if (errno == ELOOP) return refuse(path, shown);
            return failed(shown, errno);
        }
        if (::fstat(folder.get(), &st) != 0) return failed(shown, errno);
        if (!only_root_changes_folder(st)) return refuse(path, shown);
        folders.push_back({std::move(folder), std::move(shown)});
    }
    // Reached when the names run out before any file is found, as for "/" or "/etc/..".
    return missing();
}

std::unique_ptr<HostsFiles> make_walked_hosts_files(WalkedHostsFile walked,
                                                    std::string shown_path) {
    return std::make_unique<WalkedHostsFiles>(std::move(walked), std::move(shown_path));
}

}  // namespace quorvel::platform
