#include "app/commands/event_table.h"

#include "app/data_changed.h"
#include "app/tray.h"
#include "plugins/app_monitor/app_monitor.h"
#include "plugins/app_monitor/limit_enforcer.h"
#include "plugins/website_blocker/website_blocker.h"

namespace quorvel::app {

std::span<const EventEntry> event_table() {
    static const EventEntry events[] = {
        {plugins::kUsageTickEvent, &shape_of<db::UsageTick>},
        // The key of the program in front, or null when none is.
        {plugins::kForegroundChangedEvent, &shape_of<std::optional<std::string>>},
        {plugins::kSoftBlockFiredEvent, &shape_of<plugins::LimitHit>},
        {plugins::kHardBlockWarningEvent, &shape_of<plugins::LimitHit>},
        {plugins::kHardBlockFiredEvent, &shape_of<plugins::LimitHit>},
        {kUpdateProgressEvent, &shape_of<UpdateProgress>},
        {kUpdateDownloadedEvent, &shape_of<void>},
        // An empty object: only the news that the list changed counts.
        {plugins::kBlocklistChangedEvent, &shape_of<Json>},
        // The kinds of stored data a burst of writes changed.
        {kDataChangedEvent, &shape_of<DataChanged>},
        {kStartFocusFromTray, &shape_of<void>},
        {kPauseFocusFromTray, &shape_of<void>},
    };
    return events;
}

}  // namespace quorvel::app
