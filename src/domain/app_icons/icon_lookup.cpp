/*
 * Turns a program name or path into a list of candidate files and hands that list to
 * extract_icon_data_url for the icon itself. lookup_icon_for_basename fills the list in tiers:
 * first the input, when it names an existing .exe file, then the paths the installed programs give
 * for the base name with and without ".exe". Only if those give no icon are the search roots and
 * their direct subfolders scanned. Every tier adds to one Candidates list, which is capped at
 * kMaxIconCandidates and drops duplicates that differ only in case; once the list is full,
 * gathering stops. Folder scans share a per-root entry budget, so one large folder cannot take
 * over a lookup.
 */
#include "domain/app_icons/icon_lookup.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/text.h"

namespace quorvel::domain {

namespace fs = std::filesystem;

namespace {

// Drops the quotes around a text that is quoted whole, trimming inside them.
std::string_view unquote(std::string_view text) {
    // For example, "\" C:\\app.exe \"" becomes "C:\\app.exe", and "\"\"" becomes empty. A single
    // quote character is too short to qualify and comes back unchanged.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return trim_unicode(text.substr(1, text.size() - 2));
    }
    return text;
}

bool ends_with_exe(std::string_view text) {
    // The test ignores case, so "Tool.EXE" passes. The bare text ".exe" also passes, since the
    // size check only needs four characters.
    return text.size() >= 4 && equals_ignore_ascii_case(text.substr(text.size() - 4), ".exe");
}

bool all_ascii_digits(std::string_view text) {
    // Empty text is false, so a trailing comma in "app.exe," is not taken as an icon index and
    // nothing is cut off.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> env_trimmed(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // A variable that holds only white space counts as unset, so it never adds an empty root.
    std::string_view trimmed = trim_unicode(value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The candidates gathered so far; `full` once an offer found no room, which
// ends the gathering.
struct Candidates {
    std::vector<std::string> list;
    bool full = false;

    bool offer(const std::string& path) {
        // A duplicate counts as accepted and leaves full unset. Only a refusal caused by the cap
        // sets it, and nothing clears it again.
        if (!push_icon_candidate(list, path)) full = true;
        return !full;
    }
};

// The first file named as wanted in `root` or one of its direct subfolders,
// reading no more entries than the root's budget.
std::optional<std::string> search_root(const std::string& root,
                                       const std::vector<std::string>& wanted) {
    // The root and all of its subfolders draw on one budget. If the root alone has
    // kFolderEntryBudget entries, no subfolder is read at all.
    size_t budget = kFolderEntryBudget;
    std::vector<FolderEntry> entries = list_folder_entries(root, budget);
    // Files directly in the root are checked before any subfolder. Among subfolders, the first in
    // listing order that holds a match wins.
    if (const FolderEntry* hit = find_file_by_names(entries, wanted)) return hit->path;
    for (const FolderEntry& entry : entries) {
        if (!entry.is_folder) continue;
        std::vector<FolderEntry> inner = list_folder_entries(entry.path, budget);
        if (const FolderEntry* hit = find_file_by_names(inner, wanted)) return hit->path;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> clean_exe_value(std::string_view text) {
    std::string_view s = unquote(trim_unicode(text));
    // A trailing ",N" icon index is cut only when N is all digits. For example,
    // "C:\\Tools\\app.exe,0" becomes "C:\\Tools\\app.exe".
    size_t comma = s.rfind(',');
    if (comma != std::string_view::npos && all_ascii_digits(s.substr(comma + 1))) {
        s = trim_unicode(s.substr(0, comma));
    }
    if (s.empty() || !ends_with_exe(s)) return std::nullopt;
    return std::string(s);
}

bool push_icon_candidate(std::vector<std::string>& list, const std::string& path) {
    // The cap is checked before duplicates, so offering a duplicate to a full list also reports no
    // room.
    if (list.size() >= kMaxIconCandidates) return false;
    // Entries are compared in lowercase, so "C:\\App.exe" and "c:\\app.EXE" count as one, and the
    // first spelling offered is the one kept.
    std::string lower = to_lower_unicode(path);
    for (const std::string& have : list) {
        if (to_lower_unicode(have) == lower) return true;
    }
    list.push_back(path);
    return true;
}

std::vector<FolderEntry> list_folder_entries(const std::string& folder, size_t& budget) {
    std::vector<FolderEntry> entries;
    // With no budget left, the folder is not even opened.
    if (budget == 0) return entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return entries;
    // An increment error ends the loop on its next check. Every entry read costs one unit of
    // budget, folders included.
    for (fs::directory_iterator end; it != end && budget > 0; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        --budget;
        std::error_code type_ec;
        // symlink_status does not follow links, so a link to a folder is not descended into. An
        // entry whose type cannot be read also counts as a file.
        bool is_folder = entry.symlink_status(type_ec).type() == fs::file_type::directory;
        // The name is made valid UTF-8 so that it can be lowercased and compared. The path keeps
        // the form the filesystem gave.
        entries.push_back(FolderEntry{to_valid_utf8(entry.path().filename().string()),
                                      entry.path().string(), !type_ec && is_folder});
    }
    return entries;
}

const FolderEntry* find_file_by_names(const std::vector<FolderEntry>& entries,
                                      const std::vector<std::string>& wanted) {
    for (const FolderEntry& entry : entries) {
        // Folders are skipped, so a folder named "app.exe" never matches. Entries in wanted must
        // already be lowercase, because only the entry name is lowered here.
        if (entry.is_folder) continue;
        std::string lower = to_lower_unicode(entry.name);
        if (std::find(wanted.begin(), wanted.end(), lower) != wanted.end()) return &entry;
    }
    return nullptr;
}

std::vector<std::string> icon_search_roots(std::vector<std::string> fixed) {
    // Roots from the environment come after the fixed ones, in this order: LOCALAPPDATA's Programs
    // subfolder, LOCALAPPDATA itself, then ProgramData.
    if (auto local = env_trimmed("LOCALAPPDATA")) {
        fixed.push_back((fs::path(*local) / "Programs").string());
        fixed.push_back(*local);
    }
    if (auto data = env_trimmed("ProgramData")) fixed.push_back(*data);
    return fixed;
}

std::optional<std::string> lookup_icon_for_basename(const AppIconDeps& deps,
                                                    std::string_view input) {
    std::string_view text = unquote(trim_unicode(input));
    if (text.empty()) return std::nullopt;
    // Both separators are accepted, so "C:\\Apps\\Tool" and "/apps/Tool" both give the base
    // "Tool". For that base the names are {"Tool", "Tool.exe"}.
    size_t slash = text.find_last_of("\\/");
    std::string_view base =
        trim_unicode(slash == std::string_view::npos ? text : text.substr(slash + 1));
    if (base.empty() || base == "." || base == "..") return std::nullopt;

    std::vector<std::string> names{std::string(base)};
    if (!ends_with_exe(base)) names.push_back(std::string(base) + ".exe");
    std::vector<std::string> wanted;
    for (const std::string& name : names) wanted.push_back(to_lower_unicode(name));

    Candidates found;
    // Once the list is full, its present state is the lookup's last word.
    auto settle = [&] { return extract_icon_data_url(deps, found.list); };

    // Only input that contains a colon or a path separator is tried as a file in its own right; a
    // bare name never is.
    if (input.find_first_of(":\\/") != std::string_view::npos) {
        if (auto path = clean_exe_value(input)) {
            std::error_code ec;
            if (fs::is_regular_file(*path, ec)) found.offer(*path);
        }
    }

    if (deps.installed_programs != nullptr) {
        for (const std::string& name : names) {
            for (const std::string& path : deps.installed_programs->program_paths(name)) {
                // A full list skips the remaining tiers and settles on the candidates gathered so
                // far.
                if (!found.offer(path)) return settle();
            }
        }
    }

    // The search roots are scanned only when these candidates gave no icon. The failed candidates
    // stay in the list, so the final call tries them again along with the folder hits.
    if (!found.list.empty()) {
        if (auto url = extract_icon_data_url(deps, found.list)) return url;
    }

    std::vector<std::string> recorded;
    // Every root is searched before any hit is offered, and each root gives at most one hit. Hits
    // are offered in root order.
    for (const std::string& root : deps.search_roots) {
        if (auto hit = search_root(root, wanted)) recorded.push_back(*hit);
    }
    for (const std::string& path : recorded) {
        if (!found.offer(path)) return settle();
    }
    if (found.list.empty()) return std::nullopt;
    return extract_icon_data_url(deps, found.list);
}

}  // namespace quorvel::domain
