// The operating-system facilities the application core reaches through small
// interfaces: a real implementation per platform, fakes in tests.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/address_bar.h"
#include "platform/file_probe.h"
#include "platform/foreground.h"
#include "platform/icons.h"
#include "platform/installed_programs.h"
#include "platform/presence.h"
#include "platform/processes.h"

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
    std::unique_ptr<FileProbe> files;
    std::unique_ptr<WebViewData> webview_data;
    // Null where this platform cannot read the foreground window.
    std::unique_ptr<ForegroundReader> foreground;
    // Whether the user is at the computer; null where nothing can tell (then
    // away time is counted).
    std::unique_ptr<PresenceReader> presence;
    // The running processes; null where this platform cannot list them.
    std::unique_ptr<ProcessTable> processes;
    // The desktop's accessibility tree, for the address-bar reader; null where
    // this platform has none. Used on the reader's thread only.
    std::unique_ptr<AddressBarSource> address_bar;
    // Draws program icons; null where this platform cannot.
    std::unique_ptr<IconDrawer> icons;
    // A fixed list of installed programs (tests); null reads the system's
    // afresh on each use, since programs are installed and removed while the
    // program runs.
    std::unique_ptr<InstalledPrograms> installed_programs;
};

// The facilities of the platform the program runs on, for the application
// whose data folder is named `app_folder`.
Facilities make_system_facilities(std::string_view app_folder);

}  // namespace quorvel::platform
