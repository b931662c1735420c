#include "domain/browser_history/history_reader.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/error.h"
#include "common/time.h"
#include "db/sqlite.h"
#include "domain/browser_history/registrable_domain.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/this_process.h"

namespace quorvel::domain {

namespace fs = std::filesystem;

namespace {

// Chromium counts microseconds since 1601-01-01 UTC; this is 1970-01-01 on that scale.
constexpr int64_t kChromiumEpochOffsetMicros = 11'644'473'600'000'000;
constexpr int64_t kMicrosPerSecond = 1'000'000;

constexpr std::string_view kChromiumQuery =
    "SELECT url, last_visit_time FROM urls WHERE last_visit_time > ?1";
constexpr std::string_view kFirefoxQuery =
    "SELECT url, last_visit_date FROM moz_places WHERE last_visit_date > ?1";

// The years the timestamp text is written for; beyond them the current time stands in.
constexpr int kMinYear = -262144;
constexpr int kMaxYear = 262143;

// Only names the copies, so that overlapping reads never share one.
std::atomic<uint64_t> copy_counter{0};

std::string os_error_text(const std::error_code& ec) {
    return AppError::from_errno(ec.value()).message();
}

constexpr std::string_view kCopyPrefix = "quorvel-history-";

// The names (copies and per-copy folders) this process's reads are using, so
// that the clean-up of a concurrent read leaves them alone. Taken around
// every name made and every clean-up, so neither sees the other half done.
std::mutex copies_mu;
std::multiset<std::string> copies_in_use;

void release_name(const std::string& name) {
    std::lock_guard lock(copies_mu);
    if (auto it = copies_in_use.find(name); it != copies_in_use.end()) copies_in_use.erase(it);
}

std::optional<uint32_t> parse_pid(std::string_view digits) {
    int32_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return static_cast<uint32_t>(pid);
}

// Whether a leftover of process `pid` named `name` may go: another process's
// once that process has ended, this one's when no read of it holds the name
// (a process id can come back after a restart). Under copies_mu.
bool is_stale(uint32_t pid, const std::string& name) {
    if (pid == platform::own_process_id()) return !copies_in_use.contains(name);
    return platform::process_has_ended(pid);
}

// "quorvel-history-{label}-{pid}-{stem}-{n}.sqlite", with "-wal" or "-shm"
// after it for a companion: the process id and the copy's own name. Read from
// the end, since a label may hold '-'.
std::optional<std::pair<uint32_t, std::string>> parse_copy_name(std::string_view name) {
    if (!name.starts_with(kCopyPrefix)) return std::nullopt;
    for (std::string_view suffix : {"-wal", "-shm"}) {
        if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
    }
    if (!name.ends_with(".sqlite")) return std::nullopt;
    std::string_view rest = name.substr(0, name.size() - 7);
    size_t parts[3];
    for (size_t& at : parts) {
        at = rest.rfind('-');
        if (at == std::string_view::npos || at < kCopyPrefix.size()) return std::nullopt;
        rest = rest.substr(0, at);
    }
    // parts[2] is where the pid starts less one; the pid runs up to parts[1].
    auto pid = parse_pid(name.substr(parts[2] + 1, parts[1] - parts[2] - 1));
    if (!pid) return std::nullopt;
    return std::pair{*pid, std::string(name)};
}

// The shared temporary folder: names there can be planted by anyone.
Result<fs::path, CopyFailure> temp_folder() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return CopyFailure{fmt::format("copy failed: {}", os_error_text(ec))};
    return temp;
}

std::string own_folder_name() {
    return fmt::format("{}{}", kCopyPrefix, platform::own_user_id());
}

// A folder for one copy: this user's private folder in the temporary folder,
// else (someone else holds that name, or planted a link there) a fresh one
// for this copy alone, removed with it. Under copies_mu.
Result<fs::path, CopyFailure> copy_folder() {
    QV_TRY(fs::path temp, temp_folder());
    fs::path own = temp / own_folder_name();
    if (platform::ensure_private_folder(own.string())) return own;
    auto made = platform::create_private_folder(
        temp, fmt::format("{}-{}-", own_folder_name(), platform::own_process_id()));
    if (!made) return CopyFailure{fmt::format("copy failed: {}", os_error_text(made.error()))};
    fs::path folder = std::move(*made);
    copies_in_use.insert(folder.filename().string());
    return folder;
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    return fs::path(path.string() + std::string(suffix));
}

int64_t to_unix_seconds(HistoryKind kind, int64_t value) {
    if (kind == HistoryKind::Chromium) {
        if (value < kChromiumEpochOffsetMicros) return 0;
        return (value - kChromiumEpochOffsetMicros) / kMicrosPerSecond;
    }
    if (value <= 0) return 0;
    return value / kMicrosPerSecond;
}

struct Tally {
    uint32_t count = 0;
    int64_t last = 0;
};

// Reads one copied database into `visits`; answers the reason when it cannot be read.
std::optional<std::string> read_copy(const HistorySource& source, const fs::path& copy,
                                     int64_t since, std::vector<BrowserDomainVisit>& visits) {
    auto conn = db::Connection::open(copy.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                        SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!conn) return fmt::format("open: {}", conn.error().message());

    bool chromium = source.kind == HistoryKind::Chromium;
    auto stmt = conn->prepare(chromium ? kChromiumQuery : kFirefoxQuery);
    if (!stmt) return fmt::format("prepare: {}", stmt.error().message());
    int64_t threshold =
        chromium ? since * kMicrosPerSecond + kChromiumEpochOffsetMicros : since * kMicrosPerSecond;
    if (auto bound = stmt->bind(1, threshold); !bound) {
        return fmt::format("query: {}", bound.error().message());
    }

    std::map<std::string, Tally> tally;
    while (true) {
        // A failing step ends the rows quietly; those read so far count.
        auto has_row = stmt->step();
        if (!has_row || !*has_row) break;
        db::Row row = stmt->row();
        auto url = row.get<std::string>(0);
        auto time = row.get<int64_t>(1);
        if (!url || !time) continue;
        auto domain = registrable_domain(*url);
        if (!domain) continue;
        Tally& entry = tally[*domain];
        entry.count += 1;
        entry.last = std::max(entry.last, to_unix_seconds(source.kind, *time));
    }
    for (const auto& [domain, entry] : tally) {
        visits.push_back({domain, entry.count, format_utc_timestamp(entry.last), source.label});
    }
    return std::nullopt;
}

void remove_copy(const fs::path& copy) {
    std::error_code ec;
    fs::remove(copy, ec);
    fs::remove(with_suffix(copy, "-wal"), ec);
    fs::remove(with_suffix(copy, "-shm"), ec);
    release_name(copy.filename().string());
    fs::path folder = copy.parent_path();
    if (folder.filename() != own_folder_name()) {
        fs::remove(folder, ec);  // a folder made for this copy alone
        release_name(folder.filename().string());
    }
}

// What tells a source's files apart from the last time they were copied: a
// browser that wrote anything changed the main file or its -wal.
struct SourceStamp {
    platform::FileStamp file;
    bool has_wal = false;
    int64_t wal_size = 0;
    int64_t wal_mtime_ns = 0;
    bool operator==(const SourceStamp&) const = default;
};

std::optional<SourceStamp> stamp_of(const fs::path& source) {
    auto file = platform::file_stamp(source);
    if (!file) return std::nullopt;
    SourceStamp stamp{*file};
    if (auto wal = platform::file_stamp(with_suffix(source, "-wal"))) {
        stamp.has_wal = true;
        stamp.wal_size = wal->size;
        stamp.wal_mtime_ns = wal->modified_ns;
    }
    return stamp;
}

// The last copy of each source, kept for the next read while the source stays
// as it was: a history can be a hundred megabytes and is read every minute.
// Its names stay in copies_in_use, so no clean-up takes it. kept_mu is held
// for a whole read, before copies_mu, so overlapping reads share the copies.
struct KeptCopy {
    fs::path copy;
    SourceStamp stamp;
};
std::mutex kept_mu;
std::map<std::string, KeptCopy> kept_copies;

void drop_kept_copy(const fs::path& source) {
    auto it = kept_copies.find(source.string());
    if (it == kept_copies.end()) return;
    remove_copy(it->second.copy);
    kept_copies.erase(it);
}

// The source's kept copy when nothing changed since it was made, else a new
// copy that replaces it. Under kept_mu.
Result<fs::path, CopyFailure> current_copy(const HistorySource& source) {
    auto stamp = stamp_of(source.path);
    if (auto it = kept_copies.find(source.path.string()); it != kept_copies.end()) {
        std::error_code ec;
        if (stamp && it->second.stamp == *stamp &&
            fs::is_regular_file(fs::symlink_status(it->second.copy, ec))) {
            return it->second.copy;
        }
    }
    drop_kept_copy(source.path);
    // Stamped before the copy: a write during it shows as a change next time.
    auto copy = copy_history_db(source.path, source.label, source.stem);
    if (copy && stamp) kept_copies[source.path.string()] = {*copy, *stamp};
    return copy;
}

// Folds the visits of all sources per domain; the first source's label leads.
std::vector<BrowserDomainVisit> merge_visits(const std::vector<BrowserDomainVisit>& all) {
    struct Merged {
        uint32_t count = 0;
        int64_t last = 0;
        std::string browser;
    };
    std::map<std::string, Merged> merged;
    for (const auto& visit : all) {
        Merged& m = merged[visit.domain];
        m.count += visit.visit_count;
        if (m.browser.empty()) {
            m.browser = visit.browser;
        } else if (m.browser.find(visit.browser) == std::string::npos) {
            m.browser = fmt::format("{} + 1", m.browser);
        }
        // The fixed format orders as text the way the instants order.
        if (visit.last_visit_at > format_utc_timestamp(m.last)) {
            if (auto t = parse_rfc3339(visit.last_visit_at)) m.last = t->seconds;
        }
    }
    std::vector<BrowserDomainVisit> out;
    out.reserve(merged.size());
    for (auto& [domain, m] : merged) {
        out.push_back({domain, m.count, format_utc_timestamp(m.last), std::move(m.browser)});
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.visit_count != b.visit_count) return a.visit_count > b.visit_count;
        return a.domain < b.domain;
    });
    return out;
}

// The offset in force at `instant`, when the time zone can tell it.
std::optional<int64_t> offset_at(int64_t instant) {
    auto local = to_local({instant, 0});
    if (!local) return std::nullopt;
    return local->utc_offset_seconds;
}

// The one instant whose local reading is `date` 00:00:00; none when there is
// no such instant or more than one.
std::optional<int64_t> unique_local_midnight(CivilDate date) {
    int64_t as_utc = days_from_civil(date) * 86400;
    // Every offset in force around that day; offsets lie within a day of UTC.
    std::vector<int64_t> offsets;
    for (int64_t hour = -30; hour <= 30; ++hour) {
        auto offset = offset_at(as_utc + hour * 3600);
        if (offset && std::find(offsets.begin(), offsets.end(), *offset) == offsets.end()) {
            offsets.push_back(*offset);
        }
    }
    std::vector<int64_t> found;
    for (int64_t offset : offsets) {
        int64_t candidate = as_utc - offset;
        auto local = to_local({candidate, 0});
        if (!local || local->date != date || local->hour != 0 || local->minute != 0 ||
            local->second != 0) {
            continue;
        }
        if (std::find(found.begin(), found.end(), candidate) == found.end()) {
            found.push_back(candidate);
        }
    }
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

}  // namespace

Result<fs::path, CopyFailure> copy_history_db(const fs::path& source, std::string_view label,
                                              std::string_view stem) {
    std::error_code ec;
    fs::file_status status = fs::status(source, ec);
    if (ec || !fs::exists(status)) {
        return CopyFailure{fmt::format("file not found: {}", source.string())};
    }
    uint64_t n = copy_counter.fetch_add(1);
    std::string name = fmt::format("{}{}-{}-{}-{}.sqlite", kCopyPrefix, label,
                                   platform::own_process_id(), stem, n);
    fs::path copy;
    {
        // Held before the file exists, so a concurrent clean-up never takes it.
        std::lock_guard lock(copies_mu);
        QV_TRY(fs::path folder, copy_folder());
        copy = folder / name;
        copies_in_use.insert(name);
    }
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        // What was made stays until the next read's clean-up, like a killed read's.
        release_name(name);
        release_name(copy.parent_path().filename().string());
        return CopyFailure{fmt::format("copy failed: {}", os_error_text(ec))};
    }
    // A database in WAL mode keeps its newest pages in the companions.
    for (std::string_view suffix : {"-wal", "-shm"}) {
        fs::path companion = with_suffix(source, suffix);
        if (!fs::exists(companion, ec) || ec) continue;
        fs::copy_file(companion, with_suffix(copy, suffix), fs::copy_options::overwrite_existing,
                      ec);
    }
    return copy;
}

void remove_stale_history_copies() {
    auto temp = temp_folder();
    if (!temp) return;
    std::lock_guard lock(copies_mu);
    std::error_code ec;
    // Copies in this user's private folder; a folder that is not private is never looked into.
    fs::path own = *temp / own_folder_name();
    if (fs::is_directory(fs::symlink_status(own, ec)) &&
        platform::ensure_private_folder(own.string())) {
        for (fs::directory_iterator it(own, ec), end; !ec && it != end; it.increment(ec)) {
            auto parsed = parse_copy_name(it->path().filename().string());
            if (!parsed || !is_stale(parsed->first, parsed->second)) continue;
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
    // Folders made for a single copy: "quorvel-history-{uid}-{pid}-XXXXXX".
    std::string prefix = own_folder_name() + "-";
    for (fs::directory_iterator it(*temp, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = std::string_view(name).substr(prefix.size());
        size_t dash = rest.find('-');
        if (dash == std::string_view::npos || rest.size() - dash - 1 != 6) continue;
        auto pid = parse_pid(rest.substr(0, dash));
        if (!pid || !is_stale(*pid, name)) continue;
        std::error_code type_ec;
        if (!fs::is_directory(it->symlink_status(type_ec)) ||
            !platform::ensure_private_folder(it->path().string())) {
            continue;  // not one of ours
        }
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

std::string format_utc_timestamp(int64_t unix_seconds) {
    static const int64_t kMinSecond = days_from_civil({kMinYear, 1, 1}) * 86400;
    static const int64_t kMaxSecond = (days_from_civil({kMaxYear, 12, 31}) + 1) * 86400 - 1;
    if (unix_seconds < kMinSecond || unix_seconds > kMaxSecond) unix_seconds = unix_now();
    int64_t days = unix_seconds / 86400;
    int64_t rem = unix_seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    CivilDate d = civil_from_days(days);
    // Years outside 0..9999 carry a sign, so that the text never reads as another year.
    std::string year = d.year > 9999 ? fmt::format("+{}", d.year)
                       : d.year < 0  ? fmt::format("-{:04}", -d.year)
                                     : fmt::format("{:04}", d.year);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, d.month, d.day, rem / 3600,
                       (rem / 60) % 60, rem % 60);
}

int64_t today_local_midnight() {
    CivilDate today = local_now().date;
    if (auto midnight = unique_local_midnight(today)) return *midnight;
    return days_from_civil(today) * 86400;
}

BrowserVisits read_history_sources(const std::vector<HistorySource>& sources, int64_t since) {
    BrowserVisits result;
    std::vector<BrowserDomainVisit> all;
    std::lock_guard kept(kept_mu);
    // A read that was killed left its copies, each the size of a history.
    remove_stale_history_copies();
    for (const HistorySource& source : sources) {
        auto copy = current_copy(source);
        if (!copy) {
            result.errors.push_back({source.label, source.path.string(), copy.error().reason});
            continue;
        }
        auto failure = read_copy(source, *copy, since, all);
        auto kept_entry = kept_copies.find(source.path.string());
        bool is_kept = kept_entry != kept_copies.end() && kept_entry->second.copy == *copy;
        // An unreadable copy is not worth keeping.
        if (failure && is_kept) kept_copies.erase(kept_entry);
        if (failure || !is_kept) remove_copy(*copy);
        if (failure) result.errors.push_back({source.label, source.path.string(), *failure});
    }
    result.visits = merge_visits(all);
    return result;
}

BrowserVisits read_visits_since(int64_t since) {
    return read_history_sources(find_history_sources(history_roots_from_environment()), since);
}

BrowserVisits get_today_website_visits() {
    return read_visits_since(today_local_midnight());
}

BrowserVisits read_visits_all() {
    return read_visits_since(0);
}

}  // namespace quorvel::domain
