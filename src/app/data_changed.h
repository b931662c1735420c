// The page's news that stored data changed: which kinds, by the names
// db::to_string gives them, so it reads again what they make stale, and the
// news' number, one more each time, so a page that missed one reads all again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/commands/result_shape.h"
#include "db/changes.h"
#include "db/records/field_table.h"

namespace quorvel::app {

inline constexpr std::string_view kDataChangedEvent = "quorvel://data-changed";

struct DataChanged {
    int64_t seq = 0;
    std::vector<std::string> kinds;
};

inline constexpr auto kDataChangedFields = std::tuple{
    db::json_field("seq", &DataChanged::seq),
    db::json_field("kinds", &DataChanged::kinds),
};

template <>
struct RecordShape<DataChanged> : NamedRecord<DataChanged, kDataChangedFields> {
    static constexpr std::string_view kName = "DataChanged";
};

// One name per kind, in the kinds' own order.
DataChanged data_changed(db::Changes changes);

}  // namespace quorvel::app
