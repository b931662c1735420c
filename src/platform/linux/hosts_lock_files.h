// The lock records on disk: the program reads its own user's, the privileged
// helper reads, writes and removes them while it holds the hosts writers' lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/hosts_lock_record.h"

namespace quorvel::platform {

// The record at `path` as decode_lock_record reads it; no windows when there
// is no file. Io when it cannot be read.
Result<LockRecord> read_lock_record_file(const std::string& path, int64_t now_ms);

// The helper's side, in kHostsLockRecordFolder. The folder above the records'
// own is found with its links resolved; from there on every folder is opened
// without following a link and must be root's, writable by root alone, so no
// other user can plant a record or steer a write onto another file.

// The user's record; an empty one when there is none yet.
Result<LockRecord> read_kept_locks(uint32_t user, int64_t now_ms);
// Replaces the user's record with `windows` through a temporary file that is
// flushed, renamed over it, and its folder flushed; the folders are made when
// missing (0755), the file is 0644, both root's. No windows: the record goes.
Result<void> keep_locks(uint32_t user, const std::vector<HostsLockWindow>& windows);
// Every user's record, and the folders that held them.
Result<void> forget_all_locks();

}  // namespace quorvel::platform
