/*
 * Answers today's visits by handing off to the history reader's since-local-midnight read.
 */
#include "domain/browser_history/visit_source.h"

#include "domain/browser_history/history_reader.h"

namespace quorvel::domain {

BrowserVisits HistoryVisitSource::today() {
    return get_today_website_visits();
}

}  // namespace quorvel::domain
