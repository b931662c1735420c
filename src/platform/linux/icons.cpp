// Linux: a program's icon is the one its desktop entry names, found in the
// hicolor icon theme or the pixmaps folder and drawn with gdk-pixbuf (whose
// loaders read PNG, and SVG where librsvg's loader is installed).
#include "platform/icons.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "platform/folders.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/regular_file.h"

namespace quorvel::platform {

namespace fs = std::filesystem;

namespace {

// The user's data folder first, then the system's, as the base-directory rules order them.
std::vector<fs::path> data_folders() {
    std::vector<fs::path> out;
    if (auto home = user_data_dir()) out.emplace_back(*home);
    for (const auto& dir : system_data_dirs()) out.emplace_back(dir);
    return out;
}

// ---- desktop entries ----

// What the drawer needs of a desktop entry: the program it starts and its icon.
struct ProgramEntry {
    std::string program;  // absolute, links resolved
    std::string icon;
};

// The desktop entry that starts `exe`: one whose program is that very file,
// else one whose program has the same file name (a launcher script in
// /usr/bin for a program that lives elsewhere). Entries hidden by the user
// or naming no program found here count as none.
std::optional<ProgramEntry> find_entry_for(const fs::path& exe) {
    // Links resolved, but a sandboxed app's launcher kept: it is what its entry starts.
    fs::path real_exe = fs::path(program_identity(exe.string())).lexically_normal();
    std::error_code ec;
    const char* path_env = std::getenv("PATH");
    std::set<std::string> seen_ids;
    std::optional<ProgramEntry> by_name;
    for (const fs::path& base : data_folders()) {
        fs::path apps = base / "applications";
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator it(apps, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().extension() == ".desktop") files.push_back(it->path());
        }
        ec.clear();
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            // An entry of an earlier folder hides one with the same id in a later one.
            std::string id = file.lexically_relative(apps).string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (!seen_ids.insert(id).second) continue;
            auto entry = read_desktop_entry(file.string());
            if (!entry || entry->flag("Hidden")) continue;
            auto exec = entry->text("Exec");
            auto args = exec ? split_exec(*exec) : std::nullopt;
            auto program =
                args ? resolve_program(*args, path_env != nullptr ? path_env : "") : std::nullopt;
            if (!program) continue;
            ProgramEntry found{*program, entry->text("Icon").value_or("")};
            if (fs::path(*program) == real_exe) return found;
            if (!by_name && fs::path(*program).filename() == exe.filename()) by_name = found;
        }
    }
    return by_name;
}

// ---- icon files ----

bool has_image_extension(const fs::path& p) {
    auto ext = p.extension();
    return ext == ".png" || ext == ".svg" || ext == ".xpm";
}

// The pixel size a hicolor folder such as "48x48" or "32x32@2" holds; a
// vector folder ("scalable") ranks above every size, since it draws sharp at
// any. None for folders that are no size.
std::optional<int> hicolor_rank(const std::string& folder) {
    if (folder == "scalable") return 1 << 20;
    int size = 0;
    int height = 0;
    int scale = 1;
    if (std::sscanf(folder.c_str(), "%dx%d@%d", &size, &height, &scale) >= 2 && size > 0 &&
        scale > 0) {
        return size * scale;
    }
    return std::nullopt;
}

// The files that may hold icon `name`, best first: the hicolor theme's, the
// largest size first, then the pixmaps folders'.
std::vector<fs::path> icon_files(const std::string& name) {
    std::string stem = has_image_extension(name) ? fs::path(name).stem().string() : name;
    // Where icon themes live, the user's first.
    std::vector<fs::path> bases;
    if (auto home = user_data_dir()) bases.push_back(fs::path(*home) / "icons");
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        bases.push_back(fs::path(home) / ".icons");
    }
    for (const auto& dir : system_data_dirs()) bases.push_back(fs::path(dir) / "icons");

    struct Found {
        int rank;
        fs::path path;
    };
    std::vector<Found> found;
    for (const fs::path& base : bases) {
        std::error_code ec;
        for (fs::directory_iterator size_it(base / "hicolor", ec), end; !ec && size_it != end;
             size_it.increment(ec)) {
            auto rank = hicolor_rank(size_it->path().filename().string());
            if (!rank) continue;
            std::vector<fs::path> contexts;
            std::error_code inner_ec;
            for (fs::directory_iterator ctx(size_it->path(), inner_ec); !inner_ec && ctx != end;
                 ctx.increment(inner_ec)) {
                contexts.push_back(ctx->path());
            }
            // Program icons live under "apps"; other contexts only as a last resort.
            std::sort(contexts.begin(), contexts.end(), [](const fs::path& a, const fs::path& b) {
                bool a_apps = a.filename() == "apps";
                bool b_apps = b.filename() == "apps";
                return a_apps != b_apps ? a_apps : a < b;
            });
            for (const fs::path& ctx : contexts) {
                for (const char* ext : {".png", ".svg"}) {
                    fs::path file = ctx / (stem + ext);
                    std::error_code file_ec;
                    if (fs::is_regular_file(file, file_ec)) found.push_back({*rank, file});
                }
            }
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.rank > b.rank; });

    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(std::move(f.path));
    std::vector<fs::path> pixmaps;
    for (const auto& dir : system_data_dirs()) pixmaps.push_back(fs::path(dir) / "pixmaps");
    if (std::find(pixmaps.begin(), pixmaps.end(), "/usr/share/pixmaps") == pixmaps.end()) {
        pixmaps.emplace_back("/usr/share/pixmaps");
    }
    for (const fs::path& dir : pixmaps) {
        std::vector<std::string> names;
        if (has_image_extension(name)) names.push_back(name);
        for (const char* ext : {".png", ".svg", ".xpm"}) names.push_back(stem + ext);
        for (const auto& n : names) {
            std::error_code ec;
            if (fs::is_regular_file(dir / n, ec)) out.push_back(dir / n);
        }
    }
    return out;
}

struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;
using Loader = std::unique_ptr<GdkPixbufLoader, Unref>;

// What the loader is told of the picture before it decodes it.
struct SizeCheck {
    bool too_large = false;
    gint width = 0;
    gint height = 0;
};

// Asks the loader for the largest size that fits the drawing square, keeping
// the picture's proportions: a vector is rendered at it, a bitmap scaled to it.
// A bitmap is decoded whole before it is scaled, so one that declares more
// pixels than kMaxIconPixels is refused here: a size of 0 stops the decoders.
void fit_to_square(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    check->width = width;
    check->height = height;
    if (width <= 0 || height <= 0) return;
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    bool scalable = format != nullptr && gdk_pixbuf_format_is_scalable(format) != FALSE;
    if (!scalable &&
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxIconPixels) {
        check->too_large = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    double scale = std::min(static_cast<double>(kIconDrawSize) / width,
                            static_cast<double>(kIconDrawSize) / height);
    gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(std::lround(width * scale))),
                               std::max(1, static_cast<int>(std::lround(height * scale))));
}

// The loader for a file's extension. Content sniffing would need the shared
// MIME database, which a trimmed $XDG_DATA_DIRS can hide; other extensions
// are left to it all the same.
GdkPixbufLoader* loader_for(const fs::path& file, GError** error) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* type = ext == ".png"                     ? "png"
                       : ext == ".svg"                   ? "svg"
                       : ext == ".xpm"                   ? "xpm"
                       : ext == ".ico"                   ? "ico"
                       : ext == ".jpg" || ext == ".jpeg" ? "jpeg"
                       : ext == ".bmp"                   ? "bmp"
                       : ext == ".gif"                   ? "gif"
                                                         : nullptr;
    return type != nullptr ? gdk_pixbuf_loader_new_with_type(type, error) : gdk_pixbuf_loader_new();
}

// The file, read whole within kMaxIconFileBytes (a FIFO or a device is never
// read), then fed to the loader a piece at a time so that a picture refused
// by its declared size is not decoded further.
Result<Pixbuf, std::string> load_pixbuf(const fs::path& file) {
    auto bytes = read_regular_file(file.string(), kMaxIconFileBytes);
    if (!bytes) return std::move(bytes).error().reason;
    GError* error = nullptr;
    auto failure = [&]() -> std::string {
        std::string message = error != nullptr ? error->message : "unreadable";
        g_clear_error(&error);
        return message;
    };
    Loader loader(loader_for(file, &error));
    if (!loader) return failure();
    SizeCheck check;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(fit_to_square), &check);
    auto refused = [&] {
        return fmt::format("the picture is {} x {} pixels, more than {} are read", check.width,
                           check.height, kMaxIconPixels);
    };
    constexpr size_t kPiece = 64 * 1024;
    const auto* data = reinterpret_cast<const guchar*>(bytes->data());
    for (size_t at = 0; at < bytes->size() && !check.too_large; at += kPiece) {
        size_t n = std::min(kPiece, bytes->size() - at);
        if (gdk_pixbuf_loader_write(loader.get(), data + at, n, &error) == FALSE) {
            // Closed in every case: the loader must not be dropped half-fed.
            gdk_pixbuf_loader_close(loader.get(), nullptr);
            if (check.too_large) {
                g_clear_error(&error);
                return refused();
            }
            return failure();
        }
    }
    if (check.too_large) {
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        return refused();
    }
    if (gdk_pixbuf_loader_close(loader.get(), &error) == FALSE) return failure();
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf == nullptr) return std::string("no picture in the file");
    return Pixbuf(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// The picture in `file`, fitted into the drawing square and centred on
// transparent black.
Result<RgbaImage, std::string> load_icon(const fs::path& file) {
    constexpr int kSize = static_cast<int>(kIconDrawSize);
    auto loaded = load_pixbuf(file);
    if (!loaded) return fmt::format("cannot load {}: {}", file.string(), loaded.error());
    Pixbuf rgba(gdk_pixbuf_add_alpha(loaded->get(), FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 ||
        gdk_pixbuf_get_n_channels(rgba.get()) != 4) {
        return fmt::format("cannot load {}: unexpected pixel layout", file.string());
    }
    int w = std::min(gdk_pixbuf_get_width(rgba.get()), kSize);
    int h = std::min(gdk_pixbuf_get_height(rgba.get()), kSize);
    int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guint8* src = gdk_pixbuf_read_pixels(rgba.get());

    RgbaImage image = RgbaImage::filled(kIconDrawSize, kIconDrawSize, 0, 0, 0, 0);
    int left = (kSize - w) / 2;
    int top = (kSize - h) / 2;
    for (int y = 0; y < h; ++y) {
        std::memcpy(image.at(static_cast<uint32_t>(left), static_cast<uint32_t>(top + y)),
                    src + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * 4);
    }
    return image;
}

class XdgIconDrawer final : public IconDrawer {
  public:
    Result<RgbaImage, std::string> draw(std::string_view exe_path) override {
        fs::path exe(exe_path);
        auto entry = find_entry_for(exe);
        if (!entry) return fmt::format("no desktop entry starts {}", exe_path);
        if (entry->icon.empty()) {
            return fmt::format("the desktop entry of {} names no icon", exe_path);
        }

        std::vector<fs::path> files;
        if (entry->icon.front() == '/') {
            files.emplace_back(entry->icon);
        } else {
            files = icon_files(entry->icon);
        }
        if (files.empty()) return fmt::format("icon {} not found", entry->icon);
        std::string last_failure;
        for (const fs::path& file : files) {
            auto image = load_icon(file);
            if (image) return image;
            last_failure = std::move(image).error();
        }
        return last_failure;
    }
};

}  // namespace

std::unique_ptr<IconDrawer> make_icon_drawer() {
    return std::make_unique<XdgIconDrawer>();
}

std::vector<std::string> program_folders() {
    return {"/usr/local/bin", "/usr/bin", "/opt"};
}

}  // namespace quorvel::platform
