#include "app/commands/event_table.h"

#include "app/data_changed.h"
#include "app/tray.h"
#include "services/app_monitor/app_monitor.h"
#include "services/app_monitor/limit_enforcer.h"

namespace quorvel::app {

std::span<const EventEntry> event_table() {
    static const EventEntry events[] = {
        {services::kUsageTickEvent, &shape_of<db::UsageTick>},
        // The key of the program in front, or null when none is.
        {services::kForegroundChangedEvent, &shape_of<std::optional<std::string>>},
        {services::kSoftBlockFiredEvent, &shape_of<services::LimitHit>},
        {services::kHardBlockWarningEvent, &shape_of<services::LimitHit>},
        {services::kHardBlockFiredEvent, &shape_of<services::LimitHit>},
        {kUpdateProgressEvent, &shape_of<UpdateProgress>},
        {kUpdateDownloadedEvent, &shape_of<void>},
        // The kinds of stored data a burst of writes changed, numbered.
        {kDataChangedEvent, &shape_of<DataChanged>},
        {kStartFocusFromTray, &shape_of<void>},
        {kPauseFocusFromTray, &shape_of<void>},
    };
    return events;
}

}  // namespace quorvel::app
