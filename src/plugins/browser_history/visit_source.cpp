/*
 * Hands back today's browser visits straight from the history reader's function.
 */
#include "plugins/browser_history/visit_source.h"

#include "plugins/browser_history/history_reader.h"

namespace quorvel::plugins {

BrowserVisits HistoryVisitSource::today() {
    return get_today_website_visits();
}

}  // namespace quorvel::plugins
