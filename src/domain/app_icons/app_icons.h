// Program icons for the page: a 128-pixel PNG per executable, as a data URL,
// drawn once and kept in a cache folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "domain/app_icons/app_icon_result.h"
#include "platform/icons.h"
#include "platform/installed_programs.h"

namespace quorvel::domain {

// The size of the pictures handed to the page, both ways.
inline constexpr uint32_t kAppIconSize = 128;

// Far more programs than one person uses; each icon is a few KiB.
inline constexpr size_t kMaxCachedIcons = 512;

struct AppIconDeps {
    platform::IconDrawer& drawer;
    // Where a program's name is looked up among the installed programs;
    // null: nowhere.
    platform::InstalledPrograms* installed_programs = nullptr;
    // Empty: nothing is cached.
    std::filesystem::path cache_folder;
    // Searched in order for a program known only by its name.
    std::vector<std::string> search_roots;
    // The cache folder keeps at most this many icons; the oldest go first.
    size_t max_cached_icons = kMaxCachedIcons;
};

// 64-bit FNV-1a over the bytes.
uint64_t fnv1a_64(std::string_view bytes);

// "v2-" + the hash of the path as 16 hex digits + ".png": the path exactly as
// given, so two spellings of one file have two files.
std::string icon_cache_file_name(std::string_view path);

// "com.quorvel.app/icons" in the user's cache folder; empty when there is
// none (nothing is cached then).
std::filesystem::path default_icon_cache_folder();

// "data:image/png;base64," and the bytes.
std::string png_data_url(const std::vector<uint8_t>& png);

// The icon of the first candidate that gives one, as a data URL; empty
// candidates are passed over.
std::optional<std::string> extract_icon_data_url(const AppIconDeps& deps,
                                                 const std::vector<std::string>& candidates);

// At most this many distinct names are looked up in one call: each may search
// the program folders, and the page never knows that many programs.
inline constexpr size_t kMaxIconLookupNames = 500;

// One row per name, in order. A repeated name is looked up once; names past
// the first kMaxIconLookupNames distinct ones get rows without an icon.
std::vector<AppIconResult> lookup_app_icons(const AppIconDeps& deps,
                                            const std::vector<std::string>& basenames);

}  // namespace quorvel::domain
