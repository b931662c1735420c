#include "app/commands/event_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace quorvel::app {
namespace {

// The manifest describes these payloads from tables kept beside the events; the
// JSON the senders write must have exactly the keys the tables name.
TEST(EventTableTest, DescribedPayloadsMatchTheJsonTheirSendersWrite) {
    // One value with the second field empty and one with it filled, so both the null and the
    // filled forms are compared.
    for (const auto& progress : {UpdateProgress{512, std::nullopt}, UpdateProgress{512, 4096}}) {
        // fields_json driven by the table must produce exactly the text to_json writes, key order
        // included.
        EXPECT_EQ(dump_json(db::fields_json(progress, kUpdateProgressFields)),
                  dump_json(to_json(progress)));
    }
}

// A hit of every kind sends each key the manifest describes, in its order,
// leaving out only keys described as possibly absent.
TEST(EventTableTest, EveryKindOfHitSendsTheDescribedKeys) {
    ResultShapes shapes;
    // shape_of records LimitHit in shapes and returns its name; as the first record it sits at
    // index 0.
    ASSERT_EQ(shape_of<services::LimitHit>(shapes), "LimitHit");
    const Json& fields = shapes.records.at(0).at("fields");
    struct Case {
        services::BlockKind kind;
        std::vector<std::string> absent;
        bool locked = false;
    };
    // Each kind leaves out the keys it has no value for: DailyLimit has no schedule or focus data,
    // Schedule no focus name, and Focus no schedule. Only the locked Focus case sends
    // locked_until_ms.
    const Case cases[] = {
        {services::BlockKind::DailyLimit,
         {"schedule_id", "schedule_name", "focus_name", "locked_until_ms"}},
        {services::BlockKind::Schedule, {"focus_name", "locked_until_ms"}},
        {services::BlockKind::Focus, {"schedule_id", "schedule_name", "locked_until_ms"}},
        {services::BlockKind::Focus, {"schedule_id", "schedule_name"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // The four trailing optionals start empty and are filled below according to the kind.
        services::LimitHit hit{c.kind, 4, "c:\\tools\\app.exe", 3700, 60, "App", {}, {}, {}, {}};
        if (c.kind == services::BlockKind::Schedule) {
            hit.schedule_id = 2;
            hit.schedule_name = "Night";
        }
        if (c.kind == services::BlockKind::Focus) hit.focus_name = "Deep work";
        if (c.locked) hit.locked_until_ms = 1797458469868;
        const Json sent = services::to_json(hit);
        std::vector<std::string> sent_keys;
        // Keys are collected in the order the JSON holds them, so the comparison checks order as
        // well as membership.
        for (const auto& [key, value] : sent.items()) sent_keys.push_back(key);
        std::vector<std::string> described;
        for (const Json& f : fields) {
            const std::string key = f.at("key");
            // A key counts as possibly absent when its described type ends in "| absent"; every
            // key a case leaves out must be described that way.
            const bool may_be_absent = f.at("type").get<std::string>().ends_with("| absent");
            if (std::find(c.absent.begin(), c.absent.end(), key) != c.absent.end()) {
                EXPECT_TRUE(may_be_absent) << key;
                continue;
            }
            described.push_back(key);
        }
        EXPECT_EQ(sent_keys, described);
    }
}

TEST(EventTableTest, EveryEventIsListedOnceWithAPayloadType) {
    std::set<std::string> names;
    ResultShapes shapes;
    for (const EventEntry& event : event_table()) {
        EXPECT_TRUE(event.name.starts_with("quorvel://")) << event.name;
        EXPECT_TRUE(names.insert(std::string(event.name)).second) << "twice: " << event.name;
        // shapes is shared across all events, so a record named by several payloads is described
        // once.
        EXPECT_FALSE(event.payload(shapes).empty()) << event.name;
    }
}

// How the manifest names answer types; a record is described once however often named.
TEST(EventTableTest, TypeNamesOfAnswers) {
    ResultShapes shapes;
    // void answers null, and an optional adds " | null" to its inner type's name.
    EXPECT_EQ(shape_of<void>(shapes), "null");
    EXPECT_EQ(shape_of<int64_t>(shapes), "integer");
    EXPECT_EQ(shape_of<std::optional<std::string>>(shapes), "text | null");
    // A vector is named as its element's record name followed by [].
    EXPECT_EQ(shape_of<std::vector<db::App>>(shapes), "App[]");
    EXPECT_EQ(shape_of<std::optional<db::WebsiteSuggestion>>(shapes), "WebsiteSuggestion | null");
    EXPECT_EQ(shape_of<domain::BrowserVisits>(shapes), "BrowserVisits");
    // Asking for App again returns its name without adding a second record.
    EXPECT_EQ(shape_of<db::App>(shapes), "App");
    std::vector<std::string> described;
    for (const Json& record : shapes.records) described.push_back(record["name"]);
    // Records are listed in first-seen order. BrowserDomainVisit and HistoryReadError were never
    // asked for directly; they come from describing BrowserVisits and are listed ahead of it.
    EXPECT_EQ(described, (std::vector<std::string>{"App", "WebsiteSuggestion", "BrowserDomainVisit",
                                                   "HistoryReadError", "BrowserVisits"}));
    // App's fifth field is daily_limit_minutes, an optional integer.
    EXPECT_EQ(dump_json(shapes.records[0]["fields"][4]),
              R"({"key":"daily_limit_minutes","type":"integer | null"})");
}

}  // namespace
}  // namespace quorvel::app
