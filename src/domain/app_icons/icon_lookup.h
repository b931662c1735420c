// From a program's name to the executables that may carry its icon: the path
// itself when one is given, the executables the system keeps for the name,
// then a bounded search of the program folders.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_icons/app_icons.h"

namespace quorvel::domain {

// At most this many executables are tried for one name.
inline constexpr size_t kMaxIconCandidates = 8;
// Directory entries one search root may read, its subfolders' included.
inline constexpr size_t kFolderEntryBudget = 4000;

// A path text as an executable path: trimmed, unquoted, without an icon index
// such as ",0"; none unless it ends in ".exe".
std::optional<std::string> clean_exe_value(std::string_view text);

// Appends `path` unless the list holds it already (Unicode case ignored);
// false, leaving the list alone, when the list is full.
bool push_icon_candidate(std::vector<std::string>& list, const std::string& path);

struct FolderEntry {
    std::string name;
    std::string path;
    // Links are not followed: a link to a folder is no folder.
    bool is_folder = false;
};

// The folder's entries in the file system's order, each costing one unit of
// `budget`; the listing stops when the budget is spent.
std::vector<FolderEntry> list_folder_entries(const std::string& folder, size_t& budget);

// The first entry that is not a folder and whose lower-cased name is wanted.
const FolderEntry* find_file_by_names(const std::vector<FolderEntry>& entries,
                                      const std::vector<std::string>& wanted);

// `fixed`, then from the environment: $LOCALAPPDATA/Programs, $LOCALAPPDATA
// and $ProgramData, each when set and not blank.
std::vector<std::string> icon_search_roots(std::vector<std::string> fixed);

// The icon of a program known by name (or path), as a data URL.
std::optional<std::string> lookup_icon_for_basename(const AppIconDeps& deps,
                                                    std::string_view input);

}  // namespace quorvel::domain
