// Linux: notification banners through GNOME's settings, web-view data under
// the XDG data folder.
#include <filesystem>

#include "app/config.h"
#include "db/database.h"
#include "platform/facilities.h"
#include "platform/linux/process.h"

namespace quorvel::platform {

namespace {

class GnomeNotificationSettings final : public NotificationSettings {
  public:
    bool set_focus_assist(bool enabled) override {
        // Focus assist on means no banners. Desktops without this schema report failure.
        return run_process({"gsettings", "set", "org.gnome.desktop.notifications", "show-banners",
                            enabled ? "false" : "true"}) == 0;
    }
};

class XdgWebViewData final : public WebViewData {
  public:
    std::optional<std::filesystem::path> data_folder() override {
        auto base = db::user_data_dir();
        if (!base) return std::nullopt;
        return std::filesystem::path(*base) / app::kIdentifier / "webview";
    }
};

}  // namespace

Facilities make_system_facilities() {
    Facilities f;
    f.notifications = std::make_unique<GnomeNotificationSettings>();
    f.webview_data = std::make_unique<XdgWebViewData>();
    return f;
}

}  // namespace quorvel::platform
