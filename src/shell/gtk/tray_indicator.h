// The tray's app indicator, made so that it leaves out the stand-in icon it
// would otherwise draw where no status-notifier area exists, on desktops that
// cannot show that stand-in at all.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include <string>

namespace quorvel::shell {

// An application-status indicator named `id`, its icon `id` from the folder `icon_dir`.
AppIndicator* new_tray_indicator(const std::string& id, const std::string& icon_dir);

}  // namespace quorvel::shell
