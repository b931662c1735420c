// The operating-system facilities the application core reaches through small
// interfaces: a real implementation per platform, fakes in tests.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/foreground.h"

namespace quorvel::platform {

// The desktop's notification switch (Windows calls it focus assist).
class NotificationSettings {
  public:
    virtual ~NotificationSettings() = default;
    // Silences (true) or allows (false) the desktop's notification banners;
    // true when every value was written.
    virtual bool set_focus_assist(bool enabled) = 0;
};

// Where the embedded web view keeps its data; the page's storage lives in its
// `Default` profile folder.
class WebViewData {
  public:
    virtual ~WebViewData() = default;
    // None when the folder's location cannot be told.
    virtual std::optional<std::filesystem::path> data_folder() = 0;
};

struct Facilities {
    std::unique_ptr<NotificationSettings> notifications;
    std::unique_ptr<WebViewData> webview_data;
    // Null where this platform cannot read the foreground window.
    std::unique_ptr<ForegroundReader> foreground;
};

// The facilities of the platform the program runs on.
Facilities make_system_facilities();

}  // namespace quorvel::platform
