/*
 * Reads, writes and reasons about lock windows, each of which keeps one site blocked from a start
 * instant up to, but not including, an end instant. One text line form, built by lock_window_line
 * and read by parse_lock_window_line, serves both the request lines and the record lines.
 * lock_windows_to_send trims what goes out, and merge_lock_windows folds new windows into kept
 * ones. lock_left_out, locked_sites_at and next_lock_edge answer questions about a given instant.
 * encode_lock_record and decode_lock_record turn a window list into a record and back.
 */
#include "platform/hosts_lock_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <tuple>

#include "common/domain.h"

namespace quorvel::platform {

namespace {

constexpr std::string_view kRecordHeader = "quorvel-locks 1";
constexpr std::string_view kRecordEnd = "end";

// Digits only, no leading zero but "0" itself, within int64.
std::optional<int64_t> plain_number(std::string_view text) {
    // A leading zero is refused so that each number has a single spelling: "0" passes but "007"
    // does not.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int64_t value = 0;
    // from_chars reports an error for digits beyond the int64 maximum, so such a number is refused
    // rather than wrapped.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The window is half-open: a window from 100 until 200 holds at 100 and at 199, but not at 200.
bool holds(const HostsLockWindow& window, int64_t now_ms) {
    return window.from_ms <= now_ms && now_ms < window.until_ms;
}

// Saturates instead of overflowing signed arithmetic, so a `now_ms` within `span` of the maximum
// yields the maximum.
int64_t horizon(int64_t now_ms, int64_t span) {
    return now_ms > std::numeric_limits<int64_t>::max() - span ? std::numeric_limits<int64_t>::max()
                                                               : now_ms + span;
}

}  // namespace

int64_t last_lock_end(int64_t now_ms) {
    return horizon(now_ms, kMaxLockHorizonMs);
}

std::string hosts_lock_record_path(uint32_t user, std::string_view folder) {
    return fmt::format("{}/{}", folder, user);
}

bool is_lock_site(std::string_view site) {
    auto normal = normalize_domain(site);
    // The site must equal its own normal form, so a name that only normalizes to a valid site
    // (different case, say) is refused.
    return normal && *normal == site && !site.starts_with("www.") &&
           !is_local_or_special_use_name(site);
}

std::string lock_window_line(const HostsLockWindow& window) {
    return fmt::format("{}{} {} {}", kLockLinePrefix, window.from_ms, window.until_ms, window.site);
}

std::optional<HostsLockWindow> parse_lock_window_line(std::string_view line) {
    if (!line.starts_with(kLockLinePrefix)) return std::nullopt;
    line.remove_prefix(kLockLinePrefix.size());
    size_t first = line.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto from = plain_number(line.substr(0, first));
    auto until = plain_number(line.substr(first + 1, second - first - 1));
    // The site is all the text after the second space, with nothing trimmed.
    std::string_view site = line.substr(second + 1);
    // A window with `from >= until` is refused, so a parsed window is never empty.
    if (!from || !until || *from >= *until || !is_lock_site(site)) return std::nullopt;
    return HostsLockWindow{std::string(site), *from, *until};
}

std::vector<HostsLockWindow> lock_windows_to_send(std::vector<HostsLockWindow> windows,
                                                  int64_t now_ms) {
    const int64_t last = horizon(now_ms, kLockSendHorizonMs);
    std::vector<HostsLockWindow> out;
    for (auto& window : windows) {
        // The end is cut first; a window starting at or after the send horizon then has `from_ms
        // >= until_ms` and is dropped. For example, at now 0 a window from day 31 to day 32
        // becomes day 31 to day 30 and is skipped.
        window.until_ms = std::min(window.until_ms, last);
        if (window.until_ms <= now_ms || window.from_ms >= window.until_ms || window.from_ms < 0 ||
            !is_lock_site(window.site)) {
            continue;
        }
        out.push_back(std::move(window));
    }
    // A stable sort by start keeps the earliest windows when the list is cut to the cap; windows
    // with equal starts stay in input order.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.from_ms < b.from_ms; });
    if (out.size() > kMaxLockWindowsPerRequest) out.resize(kMaxLockWindowsPerRequest);
    return out;
}

std::vector<HostsLockWindow> merge_lock_windows(std::vector<HostsLockWindow> kept,
                                                const std::vector<HostsLockWindow>& added,
                                                int64_t now_ms) {
    kept.insert(kept.end(), added.begin(), added.end());
    std::erase_if(kept, [now_ms](const auto& w) { return w.until_ms <= now_ms; });
    // Sorting by site, then start, puts the windows of one site next to each other, ordered by
    // start, so one pass can merge them.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return std::tie(a.site, a.from_ms, a.until_ms) < std::tie(b.site, b.from_ms, b.until_ms);
    });
    std::vector<HostsLockWindow> merged;
    for (auto& window : kept) {
        // The `<=` merges windows that merely touch: windows from 100 until 200 and from 200 until
        // 300 become one from 100 until 300.
        if (!merged.empty() && merged.back().site == window.site &&
            window.from_ms <= merged.back().until_ms) {
            // max keeps the later end, so a window contained in another never shortens it.
            merged.back().until_ms = std::max(merged.back().until_ms, window.until_ms);
            continue;
        }
        merged.push_back(std::move(window));
    }
    return merged;
}

std::optional<HostsLockWindow> lock_left_out(const std::vector<HostsLockWindow>& windows,
                                             const BlocklistEntries* entries, int64_t now_ms) {
    std::vector<std::string> listed;
    if (entries != nullptr) {
        // The list is sorted for binary_search. With null entries it stays empty, so every window
        // that holds is reported.
        listed.reserve(entries->domains.size());
        for (const auto& domain : entries->domains) listed.push_back(bare_site(domain));
        std::sort(listed.begin(), listed.end());
    }
    for (const auto& window : windows) {
        if (!holds(window, now_ms)) continue;
        if (!std::binary_search(listed.begin(), listed.end(), bare_site(window.site))) {
            return window;
        }
    }
    return std::nullopt;
}

std::vector<std::string> locked_sites_at(const std::vector<HostsLockWindow>& windows,
                                         int64_t now_ms) {
    std::vector<std::string> sites;
    for (const auto& window : windows) {
        if (holds(window, now_ms) &&
            std::find(sites.begin(), sites.end(), window.site) == sites.end()) {
            sites.push_back(window.site);
        }
    }
    return sites;
}

std::optional<int64_t> next_lock_edge(const std::vector<HostsLockWindow>& windows, int64_t now_ms) {
    std::optional<int64_t> next;
    for (const auto& window : windows) {
        for (int64_t edge : {window.from_ms, window.until_ms}) {
            // Only edges strictly after `now_ms` count; an edge equal to now has already taken
            // effect.
            if (edge > now_ms && (!next || edge < *next)) next = edge;
        }
    }
    return next;
}

std::string encode_lock_record(const std::vector<HostsLockWindow>& windows) {
    std::string out = fmt::format("{}\n", kRecordHeader);
    for (const auto& window : windows) out += lock_window_line(window) + '\n';
    out += kRecordEnd;
    out += '\n';
    return out;
}

LockRecord decode_lock_record(std::string_view text, int64_t now_ms) {
    LockRecord record;
    const int64_t last = last_lock_end(now_ms);
    // Only the first fault is kept as the problem; later ones are ignored.
    auto fault = [&record](std::string why) {
        if (!record.problem) record.problem = std::move(why);
    };
    if (text.size() > kMaxLockRecordBytes) {
        fault(fmt::format("it is longer than {} bytes", kMaxLockRecordBytes));
        // After truncation, the last line usually lacks its LF and is dropped below; that fault is
        // ignored because a problem is already set.
        text = text.substr(0, kMaxLockRecordBytes);
    }
    bool ended = false;
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        size_t end = text.find('\n');
        // A final line without LF is dropped even if it would read as a window.
        if (end == std::string_view::npos) {
            fault(fmt::format("line {} is cut short", number));
            break;
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (number == 1) {
            // A wrong header is only a fault: the line falls through and is kept if it reads as a
            // window.
            if (line != kRecordHeader) fault("it does not begin as a record of locks");
            if (line == kRecordHeader) continue;
        }
        if (ended) {
            // Lines after the end line are still parsed and kept, with only a fault noted.
            fault(fmt::format("line {} follows its end", number));
        } else if (line == kRecordEnd) {
            ended = true;
            continue;
        }
        auto window = parse_lock_window_line(line);
        if (!window) {
            fault(fmt::format("line {} is not a lock", number));
            continue;
        }
        // The check comes before the push, so the first valid window past the cap stops reading.
        if (record.windows.size() == kMaxLockRecordWindows) {
            fault(fmt::format("it holds more than {} locks", kMaxLockRecordWindows));
            break;
        }
        if (window->until_ms > last) {
            fault(fmt::format("line {} locks past {} days from now", number,
                              kMaxLockHorizonMs / (24 * 3600 * 1000)));
            window->until_ms = last;
            // A window that starts at or after the horizon has nothing left once cut, and is
            // dropped.
            if (window->from_ms >= window->until_ms) continue;
        }
        record.windows.push_back(std::move(*window));
    }
    // Zero lines can happen only for empty text.
    if (number == 0) fault("it is empty");
    if (!ended) fault("it has no end line");
    return record;
}

}  // namespace quorvel::platform
