// The rewrite of the hosts file's managed section, the same in this process
// and in the privileged helper.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "platform/hosts.h"

namespace quorvel::platform {

namespace {

namespace fs = std::filesystem;

std::string temp_name(std::string_view file_name, uint32_t pid) {
    return fmt::format("{}.quorvel-{}.tmp", file_name, pid);
}

// The process id in one of our temporary names for `file_name`, if it is one.
std::optional<uint32_t> temp_name_pid(std::string_view name, std::string_view file_name) {
    std::string prefix = fmt::format("{}.quorvel-", file_name);
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() <= prefix.size() + kSuffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(kSuffix)) {
        return std::nullopt;
    }
    std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
    uint32_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return pid;
}

// A writer killed between creating its temporary file and the rename leaves
// the file behind; nobody else would ever remove it.
void remove_stale_temp_files(HostsFiles& files, const fs::path& target) {
    std::string folder = target.parent_path().string();
    std::string file_name = target.filename().string();
    uint32_t own = files.process_id();
    for (const auto& name : files.list_folder(folder.empty() ? "." : folder)) {
        auto pid = temp_name_pid(name, file_name);
        if (pid && *pid != own && !files.process_running(*pid)) {
            files.remove((target.parent_path() / name).string());
        }
    }
}

// A binary or huge file where the hosts file should be is left alone: a
// rewrite would only damage whatever it is. A file over the write cap is
// still taken, so that it can be made smaller; a binary file shows its NUL
// bytes well within the cap's worth of its start.
Result<void> check_looks_like_hosts(std::string_view path, std::string_view bytes) {
    std::optional<std::string> problem;
    if (bytes.size() > kMaxHostsReadBytes) {
        problem = fmt::format("it is larger than {} bytes", kMaxHostsReadBytes);
    } else {
        problem = hosts_bytes_problem(bytes.substr(0, kMaxHostsFileBytes));
    }
    if (problem) {
        return AppError::invalid(fmt::format(
            "{} does not look like a hosts file ({}); it was left as it is", path, *problem));
    }
    return {};
}

// The rewrite with `entries`, unless it would make a file larger and past
// either cap (the whole file's, or the user's section's): then how many of the
// entries would fit is said instead.
Result<std::string> rewrite_within_cap(std::string_view path, std::string_view before,
                                       uint32_t user, const BlocklistEntries& entries) {
    auto fits = [&](const std::string& after, const BlocklistEntries& listed) {
        if (after.size() <= before.size()) return true;
        return after.size() <= kMaxHostsFileBytes &&
               build_blocklist_section(user, listed).size() <= kMaxHostsSectionBytes;
    };
    std::string after = rewrite_hosts_bytes(before, user, entries);
    if (fits(after, entries)) return after;
    auto first = [&](size_t count) {
        BlocklistEntries some = entries;
        some.domains.resize(count);
        return fits(rewrite_hosts_bytes(before, user, some), some);
    };
    // The file grows with every entry: the most that fit, by halving.
    size_t fit = 0, too_many = entries.domains.size();
    while (too_many - fit > 1) {
        size_t middle = fit + (too_many - fit) / 2;
        (first(middle) ? fit : too_many) = middle;
    }
    std::string cap = build_blocklist_section(user, entries).size() > kMaxHostsSectionBytes
                          ? fmt::format("{} may give one user's blocklist at most {} bytes", path,
                                        kMaxHostsSectionBytes)
                          : fmt::format("{} may hold at most {} bytes", path, kMaxHostsFileBytes);
    if (fit == 0) return AppError::invalid(fmt::format("{}: no more sites fit", cap));
    return AppError::invalid(fmt::format("{}: {} of the {} sites on the blocklist fit, {} do not",
                                         cap, fit, entries.domains.size(),
                                         entries.domains.size() - fit));
}

// A file rewritten in place keeps, until the write is whole, a copy beside it
// of what it held and what it will hold: "quorvel-inplace 1 OLD NEW", a line
// break, then both texts.
std::string in_place_copy_name(std::string_view file_name) {
    return fmt::format("{}.quorvel-inplace", file_name);
}

constexpr std::string_view kInPlaceCopyTag = "quorvel-inplace 1 ";

std::string in_place_copy(std::string_view before, std::string_view after) {
    std::string out = fmt::format("{}{} {}\n", kInPlaceCopyTag, before.size(), after.size());
    out.append(before).append(after);
    return out;
}

struct InPlaceCopy {
    std::string_view before;
    std::string_view after;
};

// Both texts of a whole copy; none for one cut short, which means the file
// itself was never touched.
std::optional<InPlaceCopy> read_in_place_copy(std::string_view bytes) {
    if (!bytes.starts_with(kInPlaceCopyTag)) return std::nullopt;
    size_t line_end = bytes.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view sizes =
        bytes.substr(kInPlaceCopyTag.size(), line_end - kInPlaceCopyTag.size());
    size_t space = sizes.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view text) -> std::optional<size_t> {
        size_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
            return std::nullopt;
        }
        return value;
    };
    auto before = number(sizes.substr(0, space));
    auto after = number(sizes.substr(space + 1));
    std::string_view texts = bytes.substr(line_end + 1);
    if (!before || !after || *before > texts.size() || texts.size() - *before != *after) {
        return std::nullopt;
    }
    return InPlaceCopy{texts.substr(0, *before), texts.substr(*before)};
}

// Whether `now` is what an in-place write from `before` to `after` leaves at
// some instant: the new bytes up to some point and the old ones after it
// (the cut to the new length comes last).
bool cut_short_between(std::string_view now, std::string_view before, std::string_view after) {
    size_t same =
        std::mismatch(now.begin(), now.end(), after.begin(), after.end()).first - now.begin();
    if (same >= before.size()) return same == now.size();
    return now.size() == before.size() && now.substr(same) == before.substr(same);
}

}  // namespace

void HostsFiles::note(std::string_view text) {
    static std::mutex mu;
    static std::set<std::string, std::less<>> said;
    std::lock_guard lock(mu);
    if (!said.insert(std::string(text)).second) return;
    fmt::print(stderr, "{}\n", text);
}

AppError map_hosts_io_error(std::string_view hosts_path, const HostsIoError& error) {
    if (error.permission_denied) {
        return AppError::permission_denied(fmt::format(
            "writing to {} requires elevated permissions. {}", hosts_path, kElevationHint));
    }
    return AppError::io(error.text);
}

Result<std::string> locate_existing_hosts(HostsFiles& files) {
    QV_TRY(std::string path, files.locate());
    if (!files.exists(path)) {
        return AppError::not_found(fmt::format("hosts file not found at {}", path));
    }
    return path;
}

namespace {

// A rewrite in place cut short (a kill, a power cut) is finished before
// anything else reads the file; a copy whose file changed since is dropped.
Result<void> finish_cut_short_rewrite(HostsFiles& files, std::string_view path,
                                      const fs::path& target) {
    std::string name = in_place_copy_name(target.filename().string());
    auto names = files.list_folder(target.parent_path().string());
    if (std::find(names.begin(), names.end(), name) == names.end()) return {};
    std::string copy = (target.parent_path() / name).string();
    auto bytes = files.read(copy);
    auto kept = bytes ? read_in_place_copy(*bytes) : std::nullopt;
    if (kept) {
        auto now = files.read(target.string());
        if (!now) return map_hosts_io_error(path, now.error());
        if (*now != kept->before && *now != kept->after) {
            if (!cut_short_between(*now, kept->before, kept->after)) {
                files.note(fmt::format(
                    "{} changed after a rewrite in place was cut short; it was left as it is",
                    path));
            } else if (auto written = files.overwrite(target.string(), *now, kept->after);
                       !written) {
                return map_hosts_io_error(path, written.error());
            } else {
                files.note(
                    fmt::format("a rewrite of {} in place was cut short; it was finished", path));
            }
        }
    }
    files.remove(copy);
    return {};
}

// Writes `after` over the file, which holds `before`, keeping the copy beside
// it until the write is whole. A folder that takes no copy still gets the
// write, which never shortens the file before its last step.
Result<void> rewrite_in_place(HostsFiles& files, std::string_view path, const fs::path& target,
                              std::string_view before, std::string_view after) {
    std::string copy =
        (target.parent_path() / in_place_copy_name(target.filename().string())).string();
    if (auto kept = files.write_temp(copy, in_place_copy(before, after), target.string()); !kept) {
        files.remove(copy);
        files.note(
            fmt::format("no copy of {} could be kept beside it while it is rewritten in "
                        "place: {}",
                        path, kept.error().text));
    }
    // On a failure the copy stays: the next rewrite finishes this one.
    if (auto written = files.overwrite(target.string(), before, after); !written) {
        return map_hosts_io_error(path, written.error());
    }
    files.remove(copy);
    files.note(fmt::format(
        "{} is a mount point, which a rename cannot replace: it is rewritten in place", path));
    return {};
}

// Replaces the file with what `change` makes of its located path and its
// bytes; nothing is written when `change` gives nothing.
template <typename Change>
Result<void> change_hosts_file(HostsFiles& files, const UnderHostsLock& first, Change change) {
    QV_TRY(std::string path, locate_existing_hosts(files));
    auto resolved = files.resolve(path);
    if (!resolved) return map_hosts_io_error(path, resolved.error());
    // Two writers that both read, change and rename would lose one's change:
    // one at a time, from the read to the rename.
    auto lock = files.lock_writers();
    if (!lock) return map_hosts_io_error(path, lock.error());
    if (first) QV_CHECK(first());
    fs::path target(*resolved);
    remove_stale_temp_files(files, target);
    QV_CHECK(finish_cut_short_rewrite(files, path, target));
    std::string temp =
        (target.parent_path() / temp_name(target.filename().string(), files.process_id())).string();

    for (int attempt = 0; attempt < kHostsRewriteAttempts; ++attempt) {
        auto before = files.read(*resolved);
        if (!before) return map_hosts_io_error(path, before.error());
        QV_CHECK(check_looks_like_hosts(path, *before));
        if (auto stray = hosts_markers_left_alone(*before)) {
            files.note(fmt::format("{}: {}", path, *stray));
        }
        QV_TRY(std::optional<std::string> after, change(path, *before));
        if (!after) return {};
        if (auto written = files.write_temp(temp, *after, *resolved); !written) {
            files.remove(temp);
            return map_hosts_io_error(path, written.error());
        }
        // A program that does not take the lock (an editor) may have changed
        // the file since it was read; its edit must not be lost to the
        // rename, so the rewrite starts over.
        auto now = files.read(*resolved);
        if (!now) {
            files.remove(temp);
            return map_hosts_io_error(path, now.error());
        }
        if (*now != *before) {
            files.remove(temp);
            continue;
        }
        auto replaced = files.replace(temp, *resolved);
        if (replaced) return {};
        files.remove(temp);
        if (!replaced.error().cannot_replace) return map_hosts_io_error(path, replaced.error());
        return rewrite_in_place(files, path, target, *before, *after);
    }
    return AppError::io(
        fmt::format("{} kept changing while it was being rewritten; it was left as it is", path));
}

}  // namespace

Result<void> rewrite_hosts_file(HostsFiles& files, uint32_t user, const BlocklistEntries& entries,
                                const UnderHostsLock& first) {
    return change_hosts_file(
        files, first,
        [&](std::string_view path, std::string_view bytes) -> Result<std::optional<std::string>> {
            QV_TRY(std::string after, rewrite_within_cap(path, bytes, user, entries));
            return std::optional<std::string>(std::move(after));
        });
}

Result<void> remove_hosts_blocklist(HostsFiles& files, std::optional<uint32_t> user,
                                    const UnderHostsLock& first) {
    return change_hosts_file(
        files, first,
        [&](std::string_view, std::string_view bytes) -> Result<std::optional<std::string>> {
            std::string after = remove_blocklist_bytes(bytes, user);
            if (after == bytes) return std::optional<std::string>();
            return std::optional<std::string>(std::move(after));
        });
}

Result<bool> hosts_file_in_step(HostsFiles& files, uint32_t user, const BlocklistEntries& entries) {
    QV_TRY(std::string path, locate_existing_hosts(files));
    auto bytes = files.read(path);
    if (!bytes) return map_hosts_io_error(path, bytes.error());
    QV_CHECK(check_looks_like_hosts(path, *bytes));
    return hosts_bytes_in_step(*bytes, user, entries);
}

namespace {

class DirectHostsWriter final : public HostsWriter {
  public:
    DirectHostsWriter(std::unique_ptr<HostsFiles> files, uint32_t user, std::string record)
        : files_(std::move(files)), user_(user), record_(std::move(record)) {}
    Result<void> write_blocklist(const BlocklistEntries& entries) override {
        return rewrite_hosts_file(*files_, user_, entries);
    }
    Result<void> remove_blocklist() override { return remove_hosts_blocklist(*files_, user_); }
    Result<bool> in_step(const BlocklistEntries& entries) override {
        return hosts_file_in_step(*files_, user_, entries);
    }
    Result<std::vector<HostsLockWindow>> recorded_locks() override {
        return read_recorded_locks(record_);
    }

  private:
    std::unique_ptr<HostsFiles> files_;
    uint32_t user_;
    std::string record_;
};

}  // namespace

std::unique_ptr<HostsWriter> make_direct_hosts_writer(std::unique_ptr<HostsFiles> files,
                                                      uint32_t user, std::string lock_record_path) {
    return std::make_unique<DirectHostsWriter>(std::move(files), user, std::move(lock_record_path));
}

}  // namespace quorvel::platform
