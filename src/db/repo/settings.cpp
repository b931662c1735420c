#include "db/repo/settings.h"

namespace quorvel::db {

Result<std::optional<std::string>> read_setting(Connection& conn, std::string_view key) {
    return conn.query_optional("SELECT value FROM app_settings WHERE key = ?1",
                               column<std::string>(0), key);
}

Result<void> write_setting(Connection& conn, std::string_view key, std::string_view value) {
    QV_CHECK(
        conn.execute("INSERT INTO app_settings (key, value) VALUES (?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     key, value));
    return {};
}

Result<void> set_setting_locked(const DbHandle& db, std::string_view key, std::string_view value) {
    auto guard = db->lock();
    return write_setting(*guard, key, value);
}

Result<void> set_start_with_windows_locked(const DbHandle& db, bool enabled) {
    return set_setting_locked(db, kSettingStartWithWindows, enabled ? "true" : "false");
}

Result<void> set_address_bar_reading_locked(const DbHandle& db, bool enabled) {
    return set_setting_locked(db, kSettingAddressBarReading, enabled ? "true" : "false");
}

}  // namespace quorvel::db
