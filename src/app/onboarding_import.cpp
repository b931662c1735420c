/*
 * Turns recorded foreground usage into tracked apps and usage rows. backfill_onboarding_data reads
 * every foreground_usage row inside one transaction and skips system processes. It resolves each
 * bundle id to an app id once, either an existing app or a new one created in category "other",
 * and raises each day's seconds. to_json renders the result records through their field tables.
 */
#include "app/onboarding_import.h"

#include <string>
#include <unordered_map>

#include "app/system_processes.h"
#include "db/repo/apps.h"
#include "db/repo/usage.h"

namespace quorvel::app {

Json to_json(const BackfillResult& result) {
    return db::fields_json(result, kBackfillResultFields);
}

Json to_json(const UserAssistEntry& entry) {
    return db::fields_json(entry, kUserAssistEntryFields);
}

Result<BackfillResult> backfill_onboarding_data(db::Connection& conn) {
    QV_TRY(db::Transaction tx, db::Transaction::begin(conn));
    // Read whole before anything is written.
    QV_TRY(auto rows, db::list_foreground_usage(conn));
    BackfillResult result;
    // Each program is looked up once per run.
    std::unordered_map<std::string, int64_t> app_ids;
    for (const db::ForegroundUsage& row : rows) {
        if (is_system_process(row.bundle_id, row.display_name)) {
            ++result.apps_skipped;
            continue;
        }
        auto known = app_ids.find(row.bundle_id);
        if (known == app_ids.end()) {
            QV_TRY(auto stored, db::get_app_by_bundle_id(conn, row.bundle_id));
            int64_t id = 0;
            if (stored) {
                id = stored->id;
            } else {
                // Rows come by date, so a new app takes the name of its first day.
                QV_TRY(db::App created, db::upsert_app(conn, row.bundle_id, row.display_name,
                                                       "other", std::nullopt));
                id = created.id;
                ++result.apps_inserted;
            }
            // emplace answers the new entry's iterator, so `known` points at the id for the usage
            // write below whichever branch supplied it.
            known = app_ids.emplace(row.bundle_id, id).first;
        }
        // Only a created or increased day counts; a stored day already holding at least these
        // seconds returns false and is left unchanged.
        QV_TRY(bool changed, db::raise_usage_seconds(conn, known->second, row.date, row.seconds));
        if (changed) ++result.usage_rows_upserted;
    }
    QV_CHECK(tx.commit());
    return result;
}

}  // namespace quorvel::app
