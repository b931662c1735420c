// Where today's browser visits come from: the browsers' own histories.
#pragma once

#include "domain/browser_history/browser_visits.h"

namespace quorvel::domain {

class VisitSource {
  public:
    virtual ~VisitSource() = default;
    // Today's visits since local midnight; never fails (errors are part of the answer).
    virtual BrowserVisits today() = 0;
};

// Reads the installed browsers' histories anew on every call.
class HistoryVisitSource final : public VisitSource {
  public:
    BrowserVisits today() override;
};

}  // namespace quorvel::domain
