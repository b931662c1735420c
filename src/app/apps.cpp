#include "app/apps.h"

#include "common/text.h"
#include "db/repo/apps.h"

namespace quorvel::app {

Result<db::App> add_manual_app(const db::DbHandle& db, const std::string& bundle_id,
                               const std::string& display_name) {
    std::string path = to_lower_unicode(trim_unicode(bundle_id));
    if (path.empty()) return AppError::invalid("path is empty");
    std::string name = db::manual_app_display_name(path, display_name);
    auto guard = db->lock();
    return db::add_manual_app(*guard, path, name);
}

}  // namespace quorvel::app
