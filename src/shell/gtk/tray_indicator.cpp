// Apart from the rest of the shell: the X11 header brings macros (None, Status,
// Bool) that other code must not see.
#include "shell/gtk/tray_indicator.h"

#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator-enum-types.h>

namespace quorvel::shell {

namespace {

using Fallback = GtkStatusIcon* (*)(AppIndicator*);
Fallback indicator_fallback = nullptr;

// With no status-notifier watcher on the bus, the indicator stands in with a
// GtkStatusIcon, which lives in an X11 system tray. On Wayland it has nothing
// to draw into and only prints a Gtk-CRITICAL (gtk_widget_get_scale_factor)
// at every start, so there it stands in with nothing.
GtkStatusIcon* fallback_on_x11_only(AppIndicator* indicator) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return indicator_fallback != nullptr ? indicator_fallback(indicator) : nullptr;
}

void init_class(gpointer klass, gpointer) {
    // The parent's slots are already copied in: keep its stand-in for X11.
    auto* indicator_class = static_cast<AppIndicatorClass*>(klass);
    indicator_fallback = indicator_class->fallback;
    indicator_class->fallback = fallback_on_x11_only;
}

GType tray_indicator_type() {
    static const GType type = [] {
        GTypeQuery parent;
        g_type_query(APP_INDICATOR_TYPE, &parent);
        return g_type_register_static_simple(APP_INDICATOR_TYPE, "QuorvelTrayIndicator",
                                             parent.class_size, init_class, parent.instance_size,
                                             nullptr, GTypeFlags{});
    }();
    return type;
}

}  // namespace

AppIndicator* new_tray_indicator(const std::string& id, const std::string& icon_dir) {
    // As app_indicator_new_with_path builds it: the category goes by its nick.
    auto* categories =
        static_cast<GEnumClass*>(g_type_class_ref(APP_INDICATOR_TYPE_INDICATOR_CATEGORY));
    GEnumValue* category = g_enum_get_value(categories, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    GObject* indicator = G_OBJECT(
        g_object_new(tray_indicator_type(), "id", id.c_str(), "category",
                     category != nullptr ? category->value_nick : "ApplicationStatus", "icon-name",
                     id.c_str(), "icon-theme-path", icon_dir.c_str(), nullptr));
    g_type_class_unref(categories);
    return APP_INDICATOR(indicator);
}

}  // namespace quorvel::shell
