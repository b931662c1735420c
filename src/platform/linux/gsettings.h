// Opening GNOME-style settings without the process aborting: GLib aborts on a
// schema or key that is not installed, and many desktops install neither.
#pragma once

#include <gio/gio.h>

namespace quorvel::platform {

// The settings of `schema_id` when that schema is installed and has `key`;
// null otherwise. The caller unrefs it.
GSettings* open_installed_settings(const char* schema_id, const char* key);

}  // namespace quorvel::platform
