// Renders the application's SVG icon to a square PNG of the given size, through
// gdk-pixbuf's SVG loader, so every installed size comes from one drawing.
//   render_icon <icon.svg> <size> <out.png>
#include <cstdio>
#include <cstdlib>

#include <gdk-pixbuf/gdk-pixbuf.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_icon <icon.svg> <size> <out.png>\n");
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
    const bool saved = gdk_pixbuf_save(pixbuf, argv[3], "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::fprintf(stderr, "render_icon: %s: %s\n", argv[3], error->message);
        g_error_free(error);
        return 1;
    }
    return 0;
}
