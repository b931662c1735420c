// The tray (ayatana-appindicator), notifications (libnotify) and the
// open-file dialog.
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/single_instance.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/tray_indicator.h"

namespace quorvel::shell {

namespace {

// What a menu item's "activate" needs to reach its handler.
struct MenuTarget {
    GtkShell* shell;
    std::string id;
};

std::shared_ptr<spdlog::logger> logger() {
    return log::get("shell");
}

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// How long the indicator has to register itself once a watcher is on the bus.
constexpr guint kIndicatorRegisterGraceMs = 2000;

// Where the indicator publishes its item: its id with every character but
// letters and digits as "_".
std::string item_path_of(std::string_view id) {
    std::string path = "/org/ayatana/NotificationItem/";
    for (char c : id) path += g_ascii_isalnum(c) ? c : '_';
    return path;
}

// Sees that the panel's status-notifier watcher knows the tray icon. The
// indicator registers its item by itself, except when the watcher was on the
// bus before the indicator had its connection: then GLib logs a failed
// g_dbus_proxy_new and the icon stays unregistered until the watcher
// restarts. So once the session bus is there, and again each time a watcher
// appears on it, the item is registered here when the indicator has not
// done so within a grace period. Lives as long as the indicator.
class TrayRegistration {
  public:
    TrayRegistration(GObject* indicator, std::string item_path)
        : indicator_(indicator), item_path_(std::move(item_path)) {
        // The indicator's own connection: the watcher takes the item from the
        // sender of the call, so the call must come from the same one.
        g_bus_get(G_BUS_TYPE_SESSION, cancel_, on_bus, this);
    }
    ~TrayRegistration() {
        g_cancellable_cancel(cancel_);
        g_object_unref(cancel_);
        if (check_ != 0) g_source_remove(check_);
        if (watch_ != 0) g_bus_unwatch_name(watch_);
        if (bus_ != nullptr) g_object_unref(bus_);
    }
    TrayRegistration(const TrayRegistration&) = delete;
    TrayRegistration& operator=(const TrayRegistration&) = delete;

  private:
    static void on_bus(GObject*, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        if (bus == nullptr) {
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                logger()->warn("[tray] no session bus, so no tray icon: {}", error->message);
            }
            g_clear_error(&error);
            return;
        }
        auto* reg = static_cast<TrayRegistration*>(self);
        reg->bus_ = bus;
        // Called at once when a watcher is there already, and on every later start.
        reg->watch_ =
            g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           on_appeared, on_vanished, reg, nullptr);
    }

    static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        auto* reg = static_cast<TrayRegistration*>(self);
        if (reg->check_ != 0) g_source_remove(reg->check_);
        reg->check_ = g_timeout_add(kIndicatorRegisterGraceMs, on_grace_over, reg);
    }

    static void on_vanished(GDBusConnection*, const gchar*, gpointer self) {
        auto* reg = static_cast<TrayRegistration*>(self);
        if (reg->check_ != 0) g_source_remove(reg->check_);
        reg->check_ = 0;
    }

    static gboolean on_grace_over(gpointer self) {
        auto* reg = static_cast<TrayRegistration*>(self);
        reg->check_ = 0;
        gboolean connected = FALSE;
        g_object_get(reg->indicator_, "connected", &connected, nullptr);
        if (connected) {
            logger()->debug("[tray] the indicator registered the tray icon itself");
            return G_SOURCE_REMOVE;
        }
        g_dbus_connection_call(reg->bus_, kWatcherName, kWatcherPath, kWatcherName,
                               "RegisterStatusNotifierItem",
                               g_variant_new("(s)", reg->item_path_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, reg->cancel_, on_registered, nullptr);
        return G_SOURCE_REMOVE;
    }

    static void on_registered(GObject* bus, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (reply != nullptr) {
            g_variant_unref(reply);
            logger()->info("[tray] registered the tray icon with the status-notifier watcher");
        } else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            logger()->warn("[tray] the status-notifier watcher refused the tray icon: {}",
                           error->message);
        }
        g_clear_error(&error);
    }

    GObject* indicator_;
    std::string item_path_;
    GCancellable* cancel_ = g_cancellable_new();
    GDBusConnection* bus_ = nullptr;
    guint watch_ = 0;
    guint check_ = 0;
};

}  // namespace

Result<void> GtkShell::create_tray_menu(const std::vector<MenuItem>& items) {
    // The menu is rebuilt from other threads too (the tray's lock line); GTK is
    // the main thread's.
    on_main_thread([this, items] { build_tray_menu(items); });
    return {};
}

void GtkShell::build_tray_menu(const std::vector<MenuItem>& items) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuItem& item : items) {
        GtkWidget* entry = item.separator() ? gtk_separator_menu_item_new()
                                            : gtk_menu_item_new_with_label(item.text.c_str());
        if (!item.separator()) {
            auto* target = new MenuTarget{this, item.id};
            g_signal_connect_data(
                entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                    auto* t = static_cast<MenuTarget*>(data);
                    if (t->shell->tray_.on_menu_event) t->shell->tray_.on_menu_event(t->id);
                }),
                target, [](gpointer data, GClosure*) { delete static_cast<MenuTarget*>(data); },
                GConnectFlags{});
        }
        gtk_widget_set_sensitive(entry, item.enabled);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    tray_menu_ = menu;
    // A menu built again replaces the one the indicator shows.
    if (indicator_ != nullptr) app_indicator_set_menu(APP_INDICATOR(indicator_), GTK_MENU(menu));
}

Result<void> GtkShell::create_tray_icon(TrayIconOptions options) {
    if (tray_menu_ == nullptr) return AppError::internal("no tray menu was built");
    if (options.icon.rgba.size() !=
        static_cast<size_t>(options.icon.width) * options.icon.height * 4) {
        return AppError::internal("the icon's pixels do not match its size");
    }
    // The indicator takes its icon from a file: the pixels are written once per run.
    // Icons go to a folder only we can write: a planted one would redirect them,
    // so a runtime folder that is not private gives way to a fresh private one.
    std::filesystem::path base = platform::runtime_dir();
    std::filesystem::path dir = base / "quorvel-tray";
    if (platform::check_private_folder(base)) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return AppError::internal(fmt::format("{}: {}", dir.string(), ec.message()));
    } else {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvel-tray-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return AppError::internal(fmt::format("{}: {}", pattern, std::strerror(errno)));
        }
        dir = pattern;
    }
    std::string file = (dir / (options.id + ".png")).string();
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        options.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(options.icon.width),
        static_cast<int>(options.icon.height), static_cast<int>(options.icon.width * 4), nullptr,
        nullptr);
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string message = error != nullptr ? error->message : "cannot write the icon";
        g_clear_error(&error);
        return AppError::internal(message);
    }

    AppIndicator* indicator = new_tray_indicator(options.id, dir.string());
    if (indicator == nullptr) return AppError::internal("the indicator could not be created");
    app_indicator_set_title(indicator, options.tooltip.c_str());
    app_indicator_set_icon_full(indicator, options.id.c_str(), options.tooltip.c_str());
    // The indicator shows the menu on a click of its own; it reports no left
    // click, so the icon handler is never reached here.
    app_indicator_set_menu(indicator, GTK_MENU(tray_menu_));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    indicator_ = G_OBJECT(indicator);
    g_object_set_data_full(indicator_, "quorvel-tray-registration",
                           new TrayRegistration(indicator_, item_path_of(options.id)),
                           [](gpointer reg) { delete static_cast<TrayRegistration*>(reg); });
    tray_ = std::move(options);
    return {};
}

bool GtkShell::notification_permission_granted() {
    // The desktop asks nothing: notifications are allowed when the service is there.
    return notifications_ready_;
}

Result<void> GtkShell::show_notification(const std::string& title, const std::string& body) {
    if (!notifications_ready_) return AppError::internal("notifications are not available");
    const std::string& id = context_->identifier;
    NotifyNotification* n =
        notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), id.c_str());
    // Lets the notification server show the menu entry's name and icon.
    notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(id.c_str()));
    GError* error = nullptr;
    bool shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (!shown) {
        std::string message = error != nullptr ? error->message : "the notification was refused";
        g_clear_error(&error);
        return AppError::internal(message);
    }
    return {};
}

Result<void> GtkShell::show_background_notice(const std::string& title, const std::string& body) {
    auto notified = show_notification(title, body);
    if (notified) return {};
    // The window may be hidden, so the page cannot show it: a window of its own does.
    logger()->info("[shell] no desktop notification ({}); the notice opens in a window of its own",
                   notified.error().message());
    show_message_window(title, body);
    return {};
}

void GtkShell::show_message_window(const std::string& title, const std::string& body) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", title.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), context_->product_name.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body.c_str());
    const Icon& icon = context_->default_window_icon;
    if (!icon.rgba.empty()) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(dialog), pixbuf);
        g_object_unref(pixbuf);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

void GtkShell::open_file_dialog(const Json& options, std::function<void(Json)> done) {
    auto flag = [&](const char* key) {
        auto it = options.find(key);
        return it != options.end() && it->is_boolean() && it->get<bool>();
    };
    auto text = [&](const char* key) -> std::string {
        auto it = options.find(key);
        return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    bool multiple = flag("multiple");
    bool directory = flag("directory");
    std::string title = text("title");
    GtkWindow* parent = nullptr;
    if (window_ != nullptr) {
        parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window_->view())));
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.empty() ? "Open" : title.c_str(), parent,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    if (std::string start = text("defaultPath"); !start.empty()) {
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
    }
    if (auto filters = options.find("filters"); filters != options.end() && filters->is_array()) {
        for (const Json& f : *filters) {
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            std::string name = f.value("name", std::string());
            gtk_file_filter_set_name(filter, name.c_str());
            if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
                for (const Json& e : *ext) {
                    if (!e.is_string()) continue;
                    std::string pattern = "*." + e.get<std::string>();
                    if (e.get<std::string>() == "*") pattern = "*";
                    gtk_file_filter_add_pattern(filter, pattern.c_str());
                }
            }
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }
    struct Pending {
        std::function<void(Json)> done;
        bool multiple;
    };
    auto* pending = new Pending{std::move(done), multiple};
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                         auto* p = static_cast<Pending*>(data);
                         Json answer(nullptr);
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             Json paths = Json::array();
                             for (GSList* l = files; l != nullptr; l = l->next) {
                                 paths.push_back(std::string(static_cast<char*>(l->data)));
                             }
                             g_slist_free_full(files, g_free);
                             if (p->multiple) {
                                 answer = paths;
                             } else if (!paths.empty()) {
                                 answer = paths[0];
                             }
                         }
                         p->done(std::move(answer));
                         delete p;
                         g_object_unref(d);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace quorvel::shell
