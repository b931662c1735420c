#include "app/commands/event_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvel::app {
namespace {

// The manifest describes these payloads from tables kept beside the events; the
// JSON the senders write must have exactly the keys the tables name.
TEST(EventTableTest, DescribedPayloadsMatchTheJsonTheirSendersWrite) {
    services::LimitHit limit{4, "c:\\tools\\app.exe", 3700, 60, "App", std::nullopt, std::nullopt};
    services::LimitHit scheduled = limit;
    scheduled.schedule_id = 2;
    scheduled.schedule_name = "Night";
    for (const auto& hit : {limit, scheduled}) {
        EXPECT_EQ(dump_json(db::fields_json(hit, kLimitHitFields)),
                  dump_json(services::to_json(hit)));
    }
    for (const auto& progress : {UpdateProgress{512, std::nullopt}, UpdateProgress{512, 4096}}) {
        EXPECT_EQ(dump_json(db::fields_json(progress, kUpdateProgressFields)),
                  dump_json(to_json(progress)));
    }
}

TEST(EventTableTest, EveryEventIsListedOnceWithAPayloadType) {
    std::set<std::string> names;
    ResultShapes shapes;
    for (const EventEntry& event : event_table()) {
        EXPECT_TRUE(event.name.starts_with("quorvel://")) << event.name;
        EXPECT_TRUE(names.insert(std::string(event.name)).second) << "twice: " << event.name;
        EXPECT_FALSE(event.payload(shapes).empty()) << event.name;
    }
}

// How the manifest names answer types; a record is described once however often named.
TEST(EventTableTest, TypeNamesOfAnswers) {
    ResultShapes shapes;
    EXPECT_EQ(shape_of<void>(shapes), "null");
    EXPECT_EQ(shape_of<int64_t>(shapes), "integer");
    EXPECT_EQ(shape_of<std::optional<std::string>>(shapes), "text | null");
    EXPECT_EQ(shape_of<std::vector<db::App>>(shapes), "App[]");
    EXPECT_EQ(shape_of<std::optional<db::WebsiteSuggestion>>(shapes), "WebsiteSuggestion | null");
    EXPECT_EQ(shape_of<domain::BrowserVisits>(shapes), "BrowserVisits");
    EXPECT_EQ(shape_of<db::App>(shapes), "App");
    std::vector<std::string> described;
    for (const Json& record : shapes.records) described.push_back(record["name"]);
    EXPECT_EQ(described, (std::vector<std::string>{"App", "WebsiteSuggestion", "BrowserDomainVisit",
                                                   "HistoryReadError", "BrowserVisits"}));
    EXPECT_EQ(dump_json(shapes.records[0]["fields"][4]),
              R"({"key":"daily_limit_minutes","type":"integer | null"})");
}

}  // namespace
}  // namespace quorvel::app
