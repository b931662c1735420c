// Per-website visit counts from the browsers' own history databases. Each
// database is read from a temporary copy (with its -wal and -shm companions),
// so a running browser's files are never opened; a source's copy is kept for
// the next read and made again only when the source or its -wal changed.
// Nothing else is cached and nothing is logged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "domain/browser_history/browser_visits.h"
#include "domain/browser_history/history_sources.h"

namespace quorvel::domain {

// Why a source could not be copied: "file not found: {}" or "copy failed: {}".
struct CopyFailure {
    std::string reason;
};

// Copies one history database as
// "quorvel-history-{label}-{pid}-{stem}-{n}.sqlite", n from a process-wide
// counter, with "-wal" and "-shm" companions when the source has them. The
// copy goes into "quorvel-history-{uid}" in the temporary folder, a folder
// only this user can enter (made so when missing); when that name is taken by
// anything else (a link, another user's folder, a folder others can enter), into
// a fresh private "quorvel-history-{uid}-{pid}-XXXXXX" for this copy alone.
Result<std::filesystem::path, CopyFailure> copy_history_db(const std::filesystem::path& source,
                                                           std::string_view label,
                                                           std::string_view stem);

// Removes what killed reads left: copies (and single-copy folders) of
// processes that are gone, and this process's own that no read holds now.
// Only this user's private folders are looked into. Every read calls it first.
void remove_stale_history_copies();

// "%Y-%m-%dT%H:%M:%SZ" in UTC; a second beyond the calendar's range gives now.
std::string format_utc_timestamp(int64_t unix_seconds);

// Today's local midnight as Unix seconds; when that midnight is skipped or
// repeated by a daylight-saving change, the date's 00:00:00 read as UTC.
int64_t today_local_midnight();

// Reads the given sources in order and merges their figures per domain.
// Overlapping reads take turns.
BrowserVisits read_history_sources(const std::vector<HistorySource>& sources, int64_t since);

// Entries last visited after `since` in every browser found; never fails as a
// whole: an unreadable source becomes one of the errors.
BrowserVisits read_visits_since(int64_t since);

// The two commands' bodies: since today's local midnight, and since the epoch.
BrowserVisits get_today_website_visits();
BrowserVisits read_visits_all();

}  // namespace quorvel::domain
