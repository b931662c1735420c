// Linux: notification banners through GNOME's settings, web-view data under
// the XDG data folder, the window in front through the session's own source.
#include <filesystem>

#include "platform/facilities.h"
#include "platform/folders.h"
#include "platform/linux/gsettings.h"
#include "platform/linux/session_foreground.h"
#include "platform/linux/session_presence.h"

namespace quorvel::platform {

namespace {

class GnomeNotificationSettings final : public NotificationSettings {
  public:
    bool set_focus_assist(bool enabled) override {
        // Focus assist on means no banners. Desktops without this schema report failure.
        GSettings* settings = open_installed_settings("org.gnome.desktop.notifications", kKey);
        if (settings == nullptr) return false;
        bool written = g_settings_set_boolean(settings, kKey, enabled ? FALSE : TRUE) != FALSE;
        // The backend writes lazily; the caller is told only once the value is out.
        g_settings_sync();
        g_object_unref(settings);
        return written;
    }

  private:
    static constexpr const char* kKey = "show-banners";
};

class XdgWebViewData final : public WebViewData {
  public:
    explicit XdgWebViewData(std::string app_folder) : app_folder_(std::move(app_folder)) {}
    std::optional<std::filesystem::path> data_folder() override {
        auto base = user_data_dir();
        if (!base) return std::nullopt;
        return std::filesystem::path(*base) / app_folder_ / "webview";
    }

  private:
    std::string app_folder_;
};

// The monitor owns its reader; the process table shares the same sources to
// close windows through the compositor.
class SharedForeground final : public ForegroundReader {
  public:
    explicit SharedForeground(std::shared_ptr<SessionForeground> session)
        : session_(std::move(session)) {}
    std::optional<ForegroundSample> sample() override { return session_->sample(); }
    ForegroundStatus status() const override { return session_->status(); }
    void on_change(std::function<void()> changed) override {
        session_->on_change(std::move(changed));
    }

  private:
    std::shared_ptr<SessionForeground> session_;
};

}  // namespace

Facilities make_system_facilities(std::string_view app_folder) {
    Facilities f;
    f.notifications = std::make_unique<GnomeNotificationSettings>();
    f.files = make_file_probe();
    auto session = make_session_foreground();
    f.foreground = std::make_unique<SharedForeground>(session);
    f.processes = make_process_table(session);
    f.presence = make_session_presence();
    f.address_bar = make_address_bar_source();
    f.icons = make_icon_drawer();
    f.webview_data = std::make_unique<XdgWebViewData>(std::string(app_folder));
    return f;
}

}  // namespace quorvel::platform
