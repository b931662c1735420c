/*
 * Stores dismissed website suggestions as one JSON text in the settings table, which is read back
 * and parsed as a whole and written back as a whole.
 */
#include "db/repo/suggestions.h"

#include "common/json.h"
#include "db/repo/settings.h"

namespace quorvel::db {

std::vector<DismissedSuggestion> read_dismissed_suggestions(Connection& conn) {
    auto stored = read_setting(conn, kSettingDismissedSuggestions);
    // A failed read or an absent value gives the empty list, and so does text that does not parse,
    // through value_or.
    if (!stored || !*stored) return {};
    return parse_dismissed_suggestions(**stored).value_or(std::vector<DismissedSuggestion>{});
}

Result<void> write_dismissed_suggestions(Connection& conn,
                                         const std::vector<DismissedSuggestion>& list) {
    // The encoder replaces invalid UTF-8 rather than failing.
    return write_setting(conn, kSettingDismissedSuggestions, dump_json(to_json(list)));
}

}  // namespace quorvel::db
