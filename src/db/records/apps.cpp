/*
 * Every app mapping here is driven by the field tables in the header: the column list, row reading
 * and both JSON forms.
 */
#include "db/records/apps.h"

namespace quorvel::db {

const std::string& app_columns() {
    static const std::string columns = column_list(kAppFields);
    return columns;
}

Result<App> app_from_row(const Row& row) {
    return read_fields<App>(row, kAppFields);
}

Json to_json(const App& app) {
    return fields_json(app, kAppFields);
}

Json to_json(const DailyLimitExtraResult& result) {
    return fields_json(result, kDailyLimitExtraResultFields);
}

}  // namespace quorvel::db
