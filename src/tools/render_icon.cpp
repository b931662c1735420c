// Renders the application's SVG icon at a square size through gdk-pixbuf's SVG
// loader, so every icon the program shows or installs comes from one drawing.
//   render_icon <icon.svg> <size> <out.png>   a PNG for the icon theme
//   render_icon <icon.svg> <size> <out.cpp>   its RGBA pixels as a C++ source,
//                                             for the window and the tray
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

bool write_source(GdkPixbuf* pixbuf, int size, const char* path) {
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    if (rgba == nullptr) return false;
    FILE* out = std::fopen(path, "w");
    if (out == nullptr) {
        g_object_unref(rgba);
        return false;
    }
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    std::fprintf(out,
                 "// Rendered from the application's icon at build time; not edited by hand.\n"
                 "#include \"app/window_icon.h\"\n\nnamespace quorvel::app {\n\n"
                 "const int kWindowIconSize = %d;\nconst unsigned char kWindowIconRgba[] = {",
                 size);
    for (int y = 0; y < size; ++y) {
        std::fputs("\n   ", out);
        for (int x = 0; x < size * 4; ++x) std::fprintf(out, " %u,", pixels[y * stride + x]);
    }
    std::fputs("\n};\n\n}  // namespace quorvel::app\n", out);
    g_object_unref(rgba);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_icon <icon.svg> <size> <out.png|out.cpp>\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    if (size <= 0) {
        std::fprintf(stderr, "render_icon: bad size '%s'\n", argv[2]);
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (pixbuf == nullptr) {
        std::fprintf(stderr, "render_icon: %s: %s\n", argv[1], error->message);
        g_error_free(error);
        return 1;
    }
    // A non-square drawing would give a PNG the icon theme rejects.
    if (gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size) {
        std::fprintf(stderr, "render_icon: %s is not square\n", argv[1]);
        g_object_unref(pixbuf);
        return 1;
    }
    if (std::string_view(argv[3]).ends_with(".cpp")) {
        const bool written = write_source(pixbuf, size, argv[3]);
        g_object_unref(pixbuf);
        if (!written) {
            std::fprintf(stderr, "render_icon: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    const bool saved = gdk_pixbuf_save(pixbuf, argv[3], "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::fprintf(stderr, "render_icon: %s: %s\n", argv[3], error->message);
        g_error_free(error);
        return 1;
    }
    return 0;
}
