/*
 * Reduces the platform's installed-program list to one entry per program name, ordered by
 * lower-cased display name. Each display name is trimmed. An entry is skipped when its name is
 * empty or is_dropped_name matches it, or when neither its install location nor its icon path
 * exists. Each remaining entry gets a kind from its name's words and a score from its paths.
 * Entries with the same name_key share one slot, and the one with the higher score keeps it.
 */
#include "domain/installed_apps/installed_apps.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "common/text.h"

namespace quorvel::domain {

namespace {

// Matched against the trimmed name as given, so case counts here; kRuntimeWords are matched
// against the lower-cased name instead.
constexpr std::string_view kUpdateWords[] = {"Update for", "Security Update", "Hotfix",
                                             "Service Pack"};

constexpr std::string_view kRuntimeWords[] = {
    "webview2 runtime",
    "webview2",
    "visual c++",
    "vcredist",
    "windows software development kit",
    "windows sdk",
    "windows live",
    ".net runtime",
    ".net sdk",
    "asp.net",
    "windows desktop runtime",
    "msi gaming app",
    "microsoft onedrive (",
    "nvidia graphics driver",
    "nvidia studio driver",
    "nvidia system software",
    "amd software",
    "amd radeon",
    "amd chipset",
    "intel hd graphics",
    "intel graphics",
    "realtek high definition audio",
    "realtek ethernet",
    "realtek wireless",
    "realtek bluetooth",
    "edge update",
    "chrome update",
    "firefox update",
};

struct KindWords {
    InstalledAppKind kind;
    std::vector<std::string_view> words;
};

// Tried in this order: a driver's SDK is still a driver.
const KindWords kKindWords[] = {
    {InstalledAppKind::Driver, {"driver", "nvcpl"}},
    {InstalledAppKind::Service,
     {"container", "telemetry", "messagebus", "watchdog", "localsystem", "backend", "nvdlisr"}},
    {InstalledAppKind::Sdk, {"sdk", "frameview"}},
    {InstalledAppKind::System,
     {"installer", "install application", "physx", "platform controllers"}},
};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

template <typename Words>
bool contains_any(std::string_view text, const Words& words) {
    // Works for both the plain arrays and KindWords' vectors; an empty word list matches nothing.
    return std::any_of(std::begin(words), std::end(words),
                       [&](std::string_view w) { return contains(text, w); });
}

// Links followed; a path that cannot be examined counts as absent.
bool path_exists(std::string_view path) {
    // A path holding a NUL counts as absent without asking the file system; the error_code
    // overload reports an unexaminable path as false rather than throwing.
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec);
}

}  // namespace

// "KB5034441" is dropped; "Kb5034441" and "KB-12" are not.
bool is_dropped_name(std::string_view n) {
    // Hotfix packages: "KB" and a number, in capitals only.
    if (n.size() >= 3 && n.substr(0, 2) == "KB" && n[2] >= '0' && n[2] <= '9') return true;
    if (contains_any(n, kUpdateWords)) return true;
    return contains_any(to_lower_unicode(n), kRuntimeWords);
}

// The first matching group wins, so "NVIDIA Driver SDK" is a Driver, because "driver" is tried
// before "sdk".
InstalledAppKind kind_of(std::string_view trimmed_name) {
    std::string lower = to_lower_unicode(trimmed_name);
    for (const auto& group : kKindWords) {
        if (contains_any(lower, group.words)) return group.kind;
    }
    return InstalledAppKind::App;
}

// Worked example: location "C:\Program Files\Foo\" with icon "...\foo.exe" scores 1000 + 200 =
// 1200. A location under "C:\ProgramData\Package Cache\" with a ".ico" icon scores 0 - 200 - 100 =
// -300. "(x86)" paths fail the first prefix, because " (" follows "files", so they fall to 500.
int32_t install_score(std::string_view install_location, std::string_view icon_path) {
    // The location untrimmed: a stray leading space is not a program-files path.
    std::string l = to_lower_unicode(install_location);
    std::string i = to_lower_unicode(trim_unicode(icon_path));
    std::string_view lv = l, iv = i;
    int32_t score = 0;
    if (lv.starts_with("c:\\program files\\")) {
        score = 1000;
    } else if (lv.starts_with("c:\\program files (x86)\\")) {
        score = 500;
    } else if (contains(lv, "users\\") || contains(lv, "appdata\\")) {
        score = 100;
    }
    if (iv.ends_with(".exe")) score += 200;
    if (contains(lv, "programdata\\package cache")) score -= 200;
    if (contains(iv, "programdata\\package cache")) score -= 200;
    if (iv.ends_with(".ico")) score -= 100;
    if (contains(iv, "uninstall") || contains(lv, "uninstall")) score -= 50;
    return score;
}

// For example, "Foo   Bar" gives "foo bar". Names that differ only in letter case or spacing
// therefore compete for one slot.
std::string name_key(std::string_view display_name) {
    std::string lower = to_lower_unicode(display_name);
    std::string key;
    std::string_view rest = lower;
    while (true) {
        std::string_view word = first_word(rest);
        if (word.empty()) break;
        if (!key.empty()) key += ' ';
        key += word;
        // Drops everything up to the end of the word just taken, using the word's offset within
        // rest, so the next first_word starts after it.
        rest.remove_prefix(static_cast<size_t>(word.data() - rest.data()) + word.size());
    }
    return key;
}

std::vector<InstalledApp> scan_installed_apps(platform::InstalledPrograms& installed) {
    struct Kept {
        InstalledApp app;
        int32_t score;
    };
    std::vector<Kept> kept;
    std::unordered_map<std::string, size_t> by_key;

    // The platform entries' strings are moved out, leaving those entries emptied after the scan.
    for (platform::InstalledProgram& program : installed.programs()) {
        InstalledApp entry{.display_name = std::move(program.display_name),
                           .publisher = std::move(program.publisher),
                           .install_location = std::move(program.install_location),
                           .display_icon = std::move(program.icon_path)};
        // n is a view into entry.display_name, so it is last used before entry is moved below.
        std::string_view n = trim_unicode(entry.display_name);
        if (n.empty() || is_dropped_name(n)) continue;
        // Either path existing keeps the entry. Both are checked trimmed, while install_score sees
        // the location untrimmed.
        if (!path_exists(trim_unicode(entry.install_location)) &&
            !path_exists(trim_unicode(entry.display_icon))) {
            continue;
        }
        entry.kind = kind_of(n);
        int32_t score = install_score(entry.install_location, entry.display_icon);
        // The slot index is taken as kept.size() before the push_back, which is exactly where a
        // fresh entry lands.
        auto [it, fresh] = by_key.try_emplace(name_key(n), kept.size());
        if (fresh) {
            kept.push_back({std::move(entry), score});
        } else if (score > kept[it->second].score) {
            // Strictly greater: on a tie the entry met first stays.
            kept[it->second] = {std::move(entry), score};
        }
    }

    std::vector<std::pair<std::string, InstalledApp>> sorted;
    sorted.reserve(kept.size());
    for (Kept& k : kept) {
        // The lower-cased name is computed once per entry, not inside each comparison.
        std::string lower = to_lower_unicode(k.app.display_name);
        sorted.emplace_back(std::move(lower), std::move(k.app));
    }
    // std::string compares bytes as unsigned, as UTF-8 order wants.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InstalledApp> out;
    out.reserve(sorted.size());
    for (auto& [lower, app] : sorted) out.push_back(std::move(app));
    return out;
}

}  // namespace quorvel::domain
