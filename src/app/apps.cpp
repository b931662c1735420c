#include "app/apps.h"

#include "common/clock.h"
#include "common/text.h"
#include "db/repo/apps.h"
#include "domain/foreground/program_key.h"

namespace quorvel::app {

Result<db::App> add_manual_app(const db::DbHandle& db, const std::string& bundle_id,
                               const std::string& display_name) {
    std::string path = to_lower_unicode(trim_unicode(bundle_id));
    if (path.empty()) return AppError::invalid("path is empty");
    std::string name = domain::manual_app_display_name(path, display_name);
    auto guard = db->lock();
    QV_TRY(db::App app, db::add_manual_app(*guard, path, name));
    // Its limit is held to the whole day, not to the time since now.
    QV_CHECK(domain::count_day_so_far(*guard, app, today_ymd()));
    return app;
}

}  // namespace quorvel::app
