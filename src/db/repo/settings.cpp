/*
 * Reads and upserts text settings. The boolean writers store the words "true" or "false" through
 * write_setting.
 */
#include "db/repo/settings.h"

namespace quorvel::db {

Result<std::optional<std::string>> read_setting(Connection& conn, std::string_view key) {
    // A key with no row gives none rather than an error.
    return conn.query_optional("SELECT value FROM app_settings WHERE key = ?1",
                               column<std::string>(0), key);
}

Result<void> write_setting(Connection& conn, std::string_view key, std::string_view value) {
    // The conflict on key keeps one row per key: writing a key again replaces its value in place.
    QV_CHECK(
        conn.execute("INSERT INTO app_settings (key, value) VALUES (?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     key, value));
    return {};
}

Result<void> write_start_with_windows(Connection& conn, bool enabled) {
    return write_setting(conn, kSettingStartWithWindows, enabled ? "true" : "false");
}

Result<void> write_address_bar_reading(Connection& conn, bool enabled) {
    return write_setting(conn, kSettingAddressBarReading, enabled ? "true" : "false");
}

}  // namespace quorvel::db
