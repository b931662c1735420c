#include "domain/app_icons/app_icons.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "common/base64.h"
#include "common/image.h"
#include "common/log.h"
#include "db/database.h"
#include "domain/app_icons/icon_lookup.h"
#include "platform/folders.h"
#include "platform/linux/regular_file.h"

namespace quorvel::domain {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

std::shared_ptr<spdlog::logger> logger() {
    return log::get("app_icons");
}

// Far beyond any icon we write; a larger file is drawn again.
constexpr size_t kMaxCachedIconBytes = 4 << 20;

std::optional<std::vector<uint8_t>> read_cached(const fs::path& path) {
    auto text = platform::read_regular_file(path.string(), kMaxCachedIconBytes);
    if (!text) return std::nullopt;
    return std::vector<uint8_t>(text->begin(), text->end());
}

// Names a temporary file no other writer of the same cache file uses, in this
// process or another.
std::string temp_suffix() {
    static const uint64_t process_nonce = [] {
        std::random_device rd;
        return (uint64_t{rd()} << 32) | rd();
    }();
    static std::atomic<uint64_t> counter{0};
    return fmt::format(".{:016x}-{}.tmp", process_nonce, counter.fetch_add(1));
}

// Written under a temporary name and renamed into place, so a reader never
// sees half a file; failures only cost the next call a redraw.
void write_cache(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& png) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return;
    fs::path target = folder / name;
    fs::path temp = folder / (name + temp_suffix());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()),
                  static_cast<std::streamsize>(png.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            return;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) fs::remove(temp, ec);
}

// Our icon files in the cache folder beyond `keep`, oldest written first, are
// removed; a file that vanishes meanwhile (another writer) is simply skipped.
void evict_cached(const fs::path& folder, size_t keep) {
    struct Entry {
        fs::file_time_type written;
        fs::path path;
    };
    std::vector<Entry> icons;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with("v2-") || !name.ends_with(".png")) continue;
        std::error_code time_ec;
        auto written = fs::last_write_time(it->path(), time_ec);
        if (!time_ec) icons.push_back({written, it->path()});
    }
    if (icons.size() <= keep) return;
    auto cut = icons.begin() + static_cast<std::ptrdiff_t>(icons.size() - keep);
    std::nth_element(icons.begin(), cut, icons.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.written, a.path) < std::tie(b.written, b.path);
    });
    for (auto it = icons.begin(); it != cut; ++it) fs::remove(it->path, ec);
}

// The PNG of one candidate: from the cache, else drawn (and cached).
Result<std::vector<uint8_t>, std::string> icon_png(const AppIconDeps& deps,
                                                   const std::string& candidate) {
    std::string cache_name = icon_cache_file_name(candidate);
    if (!deps.cache_folder.empty()) {
        // A file that is not a PNG (cut short, overwritten) is drawn again.
        auto cached = read_cached(deps.cache_folder / cache_name);
        if (cached && has_png_signature(*cached)) return std::move(*cached);
    }

    std::error_code ec;
    fs::file_status status = fs::status(candidate, ec);
    if (ec || status.type() == fs::file_type::not_found) {
        return fmt::format("not found: {}", candidate);
    }

    auto drawn = deps.drawer.draw(candidate);
    if (!drawn) return std::move(drawn).error();
    if (!drawn->well_formed() || drawn->width == 0 || drawn->height == 0) {
        return fmt::format("icon drawn as an unusable {}x{} picture", drawn->width, drawn->height);
    }
    RgbaImage small = resize_lanczos3(*drawn, kAppIconSize, kAppIconSize);
    auto png = encode_png(small);
    if (!png) return fmt::format("png encode: {}", png.error());

    if (!deps.cache_folder.empty()) {
        write_cache(deps.cache_folder, cache_name, *png);
        evict_cached(deps.cache_folder, deps.max_cached_icons);
    }
    return std::move(*png);
}

}  // namespace

uint64_t fnv1a_64(std::string_view bytes) {
    uint64_t hash = kFnvOffsetBasis;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= kFnvPrime;
    }
    return hash;
}

std::string icon_cache_file_name(std::string_view path) {
    return fmt::format("v2-{:016x}.png", fnv1a_64(path));
}

fs::path default_icon_cache_folder() {
    // Not the temporary folder: anyone may make names there, and a cached
    // file is served as it is.
    auto cache = platform::user_cache_dir();
    if (!cache || cache->empty()) return {};
    return fs::path(*cache) / db::kAppFolderName / "icons";
}

std::string png_data_url(const std::vector<uint8_t>& png) {
    return "data:image/png;base64," + base64_encode(png);
}

std::optional<std::string> extract_icon_data_url(const AppIconDeps& deps,
                                                 const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        if (candidate.empty()) continue;
        auto png = icon_png(deps, candidate);
        if (!png) {
            logger()->debug("icon extract failed for {}: {}", candidate, png.error());
            continue;
        }
        logger()->debug("icon extract: {} succeeded", candidate);
        return png_data_url(*png);
    }
    logger()->debug("icon extract: all {} candidates failed", candidates.size());
    return std::nullopt;
}

std::vector<AppIconResult> lookup_app_icons(const AppIconDeps& deps,
                                            const std::vector<std::string>& basenames) {
    std::vector<AppIconResult> rows;
    rows.reserve(basenames.size());
    // Each name searches the program folders: a repeated name is looked up
    // once, and past the cap the rest answer no icon at once.
    std::unordered_map<std::string_view, std::optional<std::string>> looked_up;
    size_t skipped = 0;
    for (const std::string& name : basenames) {
        auto it = looked_up.find(name);
        if (it == looked_up.end()) {
            if (looked_up.size() >= kMaxIconLookupNames) {
                ++skipped;
                rows.push_back(AppIconResult{name, {}, 0, 0});
                continue;
            }
            it = looked_up.emplace(name, lookup_icon_for_basename(deps, name)).first;
        }
        AppIconResult row{name, {}, 0, 0};
        if (it->second) {
            row.data_url = *it->second;
            row.width = row.height = kAppIconSize;
        }
        rows.push_back(std::move(row));
    }
    if (skipped > 0) {
        logger()->debug("icon lookup: {} names past the first {} distinct ones got no icon",
                        skipped, kMaxIconLookupNames);
    }
    return rows;
}

}  // namespace quorvel::domain
