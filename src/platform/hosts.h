// The system's hosts file: where it lies, the file operations a rewrite of its
// managed section needs, and the writers that rewrite it, in this process or
// through the privileged helper.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/hosts_section.h"

namespace quorvel::platform {

// Where Linux keeps its hosts file.
inline constexpr std::string_view kSystemHostsPath = "/etc/hosts";

// The lock every root writer of the hosts file holds from its read to its
// rename: the helpers of all users and the program itself when run as root.
inline constexpr std::string_view kHostsLockPath = "/run/quorvel-hosts.lock";
// How long a writer waits for that lock before it gives up and changes
// nothing: no other user's writer may keep everyone's blocking waiting.
inline constexpr std::chrono::seconds kHostsLockDeadline{10};

// The most one user's section may take: every name lookup on the machine
// reads the whole file, so one user's list must not slow everyone's.
inline constexpr size_t kMaxHostsSectionBytes = 64 * 1024;

// A file over kMaxHostsFileBytes (left by an earlier version, or by the
// administrator) is still read up to this, so that a removal can make it
// smaller again.
inline constexpr size_t kMaxHostsReadBytes = 8 * kMaxHostsFileBytes;

// What a refused write tells the user to do: on Linux the program never runs
// as root for it, the helper asks polkit instead.
#ifdef _WIN32
inline constexpr std::string_view kElevationHint =
    "Re-launch Quorvel as administrator to apply the blocklist.";
#else
inline constexpr std::string_view kElevationHint =
    "Applying the blocklist needs the administrator's approval: accept the system's "
    "authentication prompt (polkit) when it appears, or install pkexec if none appears.";
#endif

// A failed file operation, as the system worded it.
struct HostsIoError {
    // The system refused access (needs administrator or root rights).
    bool permission_denied = false;
    // The system's text, e.g. "Permission denied (os error 13)".
    std::string text;
    // A rename cannot put another file in its place: it is a mount point
    // (a container's or a toolbox's bind-mounted /etc/hosts).
    bool cannot_replace = false;
};

// Keeps the other writers of the hosts file waiting while it lives.
class HostsLock {
  public:
    virtual ~HostsLock() = default;
};

// PermissionDenied with the elevation hint, or Io with the system's text.
AppError map_hosts_io_error(std::string_view hosts_path, const HostsIoError& error);

class HostsFiles {
  public:
    virtual ~HostsFiles() = default;

    // The hosts file's path: System32/drivers/etc/hosts under $SystemRoot when
    // that is set, else this system's own file. Fails with
    // Internal "%SystemRoot% not set" when there is neither.
    virtual Result<std::string> locate() = 0;
    // Whether the path's metadata can be read (following links).
    virtual bool exists(const std::string& path) = 0;
    // The file that a rewrite replaces: the path with its links followed, so a
    // linked hosts file keeps its link.
    virtual Result<std::string, HostsIoError> resolve(const std::string& path) = 0;
    virtual Result<std::string, HostsIoError> read(const std::string& path) = 0;
    // Creates `temp_path` afresh (never through a link), writes every byte,
    // flushes it to disk and closes it. The file takes the permission bits and
    // owner of `like_path`, so the rename that follows changes neither.
    virtual Result<void, HostsIoError> write_temp(const std::string& temp_path,
                                                  std::string_view bytes,
                                                  const std::string& like_path) = 0;
    // Puts `from` in place of `to` in one step, then flushes their folder.
    virtual Result<void, HostsIoError> replace(const std::string& from, const std::string& to) = 0;
    // Writes `bytes` over the file itself, which holds `old` now, for a file
    // that cannot be replaced: only from the first byte that differs, never
    // making the file shorter before every byte is written and flushed; then
    // cuts it to its new length and flushes again.
    virtual Result<void, HostsIoError> overwrite(const std::string& path, std::string_view old,
                                                 std::string_view bytes) = 0;
    // Waits until no other writer holds the hosts file, then holds it; gives
    // up after a deadline.
    virtual Result<std::unique_ptr<HostsLock>, HostsIoError> lock_writers() = 0;
    // Deletes a file; failures are of no interest.
    virtual void remove(const std::string& path) = 0;
    // The names in a folder; none when it cannot be read.
    virtual std::vector<std::string> list_folder(const std::string& folder) = 0;
    // This process's id, which names the temporary file.
    virtual uint32_t process_id() = 0;
    // Whether a process with this id is running.
    virtual bool process_running(uint32_t pid) = 0;
    // A line for whoever runs the rewrite; said at once on standard error, at
    // most once a run for each text.
    virtual void note(std::string_view text);
};

// Every operation handed to another HostsFiles; a subclass changes what it needs.
class ForwardingHostsFiles : public HostsFiles {
  public:
    explicit ForwardingHostsFiles(std::unique_ptr<HostsFiles> inner) : inner_(std::move(inner)) {}
    Result<std::string> locate() override { return inner_->locate(); }
    bool exists(const std::string& path) override { return inner_->exists(path); }
    Result<std::string, HostsIoError> resolve(const std::string& path) override {
        return inner_->resolve(path);
    }
    Result<std::string, HostsIoError> read(const std::string& path) override {
        return inner_->read(path);
    }
    Result<void, HostsIoError> write_temp(const std::string& temp_path, std::string_view bytes,
                                          const std::string& like_path) override {
        return inner_->write_temp(temp_path, bytes, like_path);
    }
    Result<void, HostsIoError> replace(const std::string& from, const std::string& to) override {
        return inner_->replace(from, to);
    }
    Result<void, HostsIoError> overwrite(const std::string& path, std::string_view old,
                                         std::string_view bytes) override {
        return inner_->overwrite(path, old, bytes);
    }
    Result<std::unique_ptr<HostsLock>, HostsIoError> lock_writers() override {
        return inner_->lock_writers();
    }
    void remove(const std::string& path) override { inner_->remove(path); }
    std::vector<std::string> list_folder(const std::string& folder) override {
        return inner_->list_folder(folder);
    }
    uint32_t process_id() override { return inner_->process_id(); }
    bool process_running(uint32_t pid) override { return inner_->process_running(pid); }
    void note(std::string_view text) override { inner_->note(text); }

  private:
    std::unique_ptr<HostsFiles> inner_;
};

// The located path of a hosts file that exists: NotFound "hosts file not
// found at {}" when it does not, and locate's own error when there is none.
Result<std::string> locate_existing_hosts(HostsFiles& files);

// The real file system. Without $SystemRoot the file is `fallback_path`; an
// empty one makes locating fail as on a system without $SystemRoot. Writers
// run as root lock `lock_path`, a file of root's alone in a folder of root's
// alone (created when missing), waiting for it at most `lock_deadline`;
// others have no way to share root's lock.
std::unique_ptr<HostsFiles> make_hosts_files(
    std::string fallback_path = std::string(kSystemHostsPath),
    std::string lock_path = std::string(kHostsLockPath),
    std::chrono::milliseconds lock_deadline = kHostsLockDeadline);

// How often a rewrite starts over when another program changed the file
// between the rewrite's read and its rename.
inline constexpr int kHostsRewriteAttempts = 5;

// Replaces the user's managed section of the hosts file with `entries`
// through a temporary file beside it (named after the file and this process)
// and one rename, keeping the rest of the file, the other users' sections, its
// encoding, mode and owner; a file that cannot be renamed over is rewritten in
// place, with a copy of what it held and what it will hold kept beside it
// until the write is whole, so that a rewrite cut short (a kill, a power cut)
// is finished by the next one. All of it happens under the writers' lock. Leftover temporary files
// of processes that no longer run are removed first; no temporary file is
// left behind on any failure. Errors name the located path.
//
// A write that would take the file past kMaxHostsFileBytes, or make the
// user's section larger than kMaxHostsSectionBytes, is refused with Invalid,
// saying how many of the entries fit; one that does not make the file larger
// is not.
//
// `first`, when given, runs once the writers' lock is held and before anything
// else: its error stops the rewrite with nothing changed. The helper keeps its
// lock records there, one writer at a time like the file.
using UnderHostsLock = std::function<Result<void>()>;
Result<void> rewrite_hosts_file(HostsFiles& files, uint32_t user, const BlocklistEntries& entries,
                                const UnderHostsLock& first = {});

// Removes the user's section (with the shared one of earlier versions), or
// every section for no user, the same way, whatever the file's size; a file
// without one is not written. `first` as above.
Result<void> remove_hosts_blocklist(HostsFiles& files, std::optional<uint32_t> user,
                                    const UnderHostsLock& first = {});

// Whether the file already says for the user what a rewrite with `entries`
// would write. A file without the user's section counts as in step with an
// empty list, so nothing is added to a hosts file that never held a block.
Result<bool> hosts_file_in_step(HostsFiles& files, uint32_t user, const BlocklistEntries& entries);

// Rewrites this user's managed section: in this process, or through a helper
// that holds the right to.
class HostsWriter {
  public:
    virtual ~HostsWriter() = default;
    // The entries' lock windows go to the helper, which keeps them and
    // refuses a write that leaves out a site locked now (is_hosts_lock_refusal);
    // root writing in this process is the administrator and keeps none.
    virtual Result<void> write_blocklist(const BlocklistEntries& entries) = 0;
    // Takes the user's section out of the file; nothing is asked of anyone
    // when there is none.
    virtual Result<void> remove_blocklist() = 0;
    // Reads only; see hosts_file_in_step.
    virtual Result<bool> in_step(const BlocklistEntries& entries) = 0;
    // The lock windows the helper keeps for this user, from its record
    // (readable by the user); none when there is no record.
    virtual Result<std::vector<HostsLockWindow>> recorded_locks() = 0;
};

// Writes the section of `user` in this process through `files`; the lock
// record is read from `lock_record_path`, none when it is empty.
std::unique_ptr<HostsWriter> make_direct_hosts_writer(std::unique_ptr<HostsFiles> files,
                                                      uint32_t user,
                                                      std::string lock_record_path = "");

// The record at `path` as the helper wrote it; no windows for an empty path or
// a missing file. A record that is not whole gives what could be read of it.
Result<std::vector<HostsLockWindow>> read_recorded_locks(const std::string& path);

// This system's writer: in this process when it may write the file itself,
// else through the system's way of holding that one right.
std::unique_ptr<HostsWriter> make_system_hosts_writer();

}  // namespace quorvel::platform
