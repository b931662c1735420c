/*
 * Looks the schema up in the default source and its parents, and opens it only when it has the
 * key. A missing source, schema or key gives null, and a found schema's reference is dropped
 * either way.
 */
#include "platform/linux/gsettings.h"

namespace quorvel::platform {

GSettings* open_installed_settings(const char* schema_id, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
    if (schema == nullptr) return nullptr;
    bool has_key = g_settings_schema_has_key(schema, key);
    GSettings* settings = has_key ? g_settings_new_full(schema, nullptr, nullptr) : nullptr;
    g_settings_schema_unref(schema);
    return settings;
}

}  // namespace quorvel::platform
