/*
 * Answers today's visits by passing the history reader's get_today_website_visits straight
 * through.
 */
#include "services/browser_history/visit_source.h"

#include "services/browser_history/history_reader.h"

namespace quorvel::services {

db::BrowserVisits HistoryVisitSource::today() {
    return get_today_website_visits();
}

}  // namespace quorvel::services
