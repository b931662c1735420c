/*
 * Turns the foreground program's executable path into the lower-cased key and file stem that
 * samples carry, and matches such keys to tracked apps. sample_foreground and ProgramKeys::sample
 * both read the platform reader, derive key then stem from that key, and rebuild the sample
 * through keyed_sample; ProgramKeys keeps the last raw path so an unchanged path skips the
 * derivation. The basename and stem helpers feed tracked_app_for_key's looser matches, which
 * count_day_so_far uses to total a day's earlier usage for one app.
 */
#include "domain/foreground/program_key.h"

#include "common/text.h"
#include "db/repo/apps.h"
#include "db/repo/usage.h"

namespace quorvel::domain {

std::string exe_file_stem(std::string_view path) {
    size_t sep = path.find_last_of("/\\");
    std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    // A path ending in a separator, or naming "." or "..", has no usable name and gets
    // kUnknownStem.
    if (name.empty() || name == "." || name == "..") return std::string(kUnknownStem);
    // A Flatpak app's launcher is named by its reverse-DNS id, whose last part
    // names the app ("firefox" of "org.mozilla.firefox").
    std::string_view folder = sep == std::string_view::npos ? "" : path.substr(0, sep);
    // The trailing-dot test keeps a Flatpak name like "org.app." from yielding an empty stem.
    if (folder.ends_with("/exports/bin") && name.find('.') != std::string_view::npos &&
        name.back() != '.') {
        return std::string(name.substr(name.rfind('.') + 1));
    }
    size_t dot = name.rfind('.');
    // A leading dot marks a hidden name such as ".hidden", kept whole rather than cut to nothing;
    // "python3.11" becomes "python3".
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string program_key(std::string_view exe_path) {
    // UTF-8 is repaired before lowering, so the same program gives the same key whatever the
    // letter case of its path.
    return to_lower_unicode(to_valid_utf8(exe_path));
}

namespace {

// The reading with its path already turned into `key` and `stem`.
std::optional<platform::ForegroundSample> keyed_sample(platform::ForegroundSample& raw,
                                                       std::string key, std::string stem) {
    // An empty key yields no sample, so an unreadable path never counts as a program.
    if (key.empty()) return std::nullopt;
    platform::ForegroundSample sample;
    sample.exe_path = std::move(key);
    sample.exe_stem = std::move(stem);
    sample.title = to_valid_utf8(raw.title);
    sample.pid = raw.pid;
    return sample;
}

}  // namespace

std::optional<platform::ForegroundSample> sample_foreground(platform::ForegroundReader* reader) {
    if (reader == nullptr) return std::nullopt;
    auto raw = reader->sample();
    if (!raw) return std::nullopt;
    std::string key = program_key(raw->exe_path);
    std::string stem = exe_file_stem(key);
    return keyed_sample(*raw, std::move(key), std::move(stem));
}

std::optional<platform::ForegroundSample> ProgramKeys::sample(platform::ForegroundReader* reader) {
    if (reader == nullptr) return std::nullopt;
    auto raw = reader->sample();
    if (!raw) return std::nullopt;
    // The key_ test forces a derivation on the first call, when an empty path would match the
    // empty raw_path_.
    if (raw->exe_path != raw_path_ || key_.empty()) {
        key_ = program_key(raw->exe_path);
        stem_ = exe_file_stem(key_);
        // The raw path is moved only after use; keyed_sample reads just the title and pid from
        // raw.
        raw_path_ = std::move(raw->exe_path);
    }
    return keyed_sample(*raw, key_, stem_);
}

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool all_ascii_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string exe_basename_untrimmed(std::string_view text) {
    std::string lowered = to_lower_unicode(text);
    size_t comma = lowered.rfind(',');
    // A trailing comma followed only by digits, or by nothing, is cut: "C:\\App\\App.EXE,0" gives
    // "app.exe".
    if (comma != std::string::npos &&
        all_ascii_digits(std::string_view(lowered).substr(comma + 1))) {
        lowered.resize(comma);
    }
    size_t sep = lowered.find_last_of("/\\");
    if (sep != std::string::npos) lowered.erase(0, sep + 1);
    return lowered;
}

std::string exe_basename(std::string_view text) {
    return std::string(trim_unicode(exe_basename_untrimmed(text)));
}

std::string display_name_stem(std::string_view text) {
    // Unlike exe_file_stem, a leading dot leaves an empty stem, which tracked_app_for_key then
    // skips.
    std::string name = exe_basename_untrimmed(text);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

std::string manual_app_display_name(std::string_view lowered_bundle_id,
                                    std::string_view display_name) {
    std::string_view given = trim_unicode(display_name);
    if (!given.empty()) return std::string(given);

    std::string_view rest = lowered_bundle_id;
    // A drive ("c:") is a prefix, never a file name.
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
        rest.remove_prefix(2);
    }
    std::string_view last;
    size_t start = 0;
    // Using <= visits the part after the last separator even when empty; "c:\\tools\\my.app\\"
    // ends with last "my.app", giving "my".
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::string_view part = rest.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    // A path with no named part, or ending in "..", falls back to "App".
    if (last.empty() || last == "..") return "App";
    size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(last);
    return std::string(last.substr(0, dot));
}

Result<std::optional<TrackedApp>> tracked_app_for_key(db::Connection& conn, std::string_view key) {
    using Found = std::optional<TrackedApp>;
    // A failed exact lookup falls through to the looser ones.
    if (auto exact = db::get_app_by_bundle_id(conn, key); exact && *exact) {
        return Found(TrackedApp{std::move(**exact), TrackedMatch::Exact});
    }
    // The basename and stem lookups pass their errors up, unlike the exact one.
    if (std::string base = exe_basename(key); !base.empty()) {
        QV_TRY(auto by_name, db::get_app_by_exe_basename(conn, base));
        if (by_name) return Found(TrackedApp{std::move(*by_name), TrackedMatch::ExeName});
    }
    if (std::string stem = display_name_stem(key); !stem.empty()) {
        QV_TRY(auto by_stem, db::get_app_by_display_name(conn, stem));
        if (by_stem) return Found(TrackedApp{std::move(*by_stem), TrackedMatch::DisplayName});
    }
    return Found();
}

Result<void> count_day_so_far(db::Connection& conn, const db::App& app, std::string_view date) {
    QV_TRY(auto rows, db::list_foreground_usage_for_date(conn, date));
    int64_t seconds = 0;
    // Each row's key goes through all three matches, so rows recorded under a path or a display
    // name still count toward this app.
    for (const auto& row : rows) {
        QV_TRY(auto found, tracked_app_for_key(conn, row.bundle_id));
        if (found && found->app.id == app.id) seconds += row.seconds;
    }
    // A zero total writes nothing.
    if (seconds > 0) QV_CHECK(db::raise_usage_seconds(conn, app.id, date, seconds));
    return {};
}

}  // namespace quorvel::domain
