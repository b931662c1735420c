/*
 * Checks the JSON form of the service result records. Each to_json result is dumped and compared
 * as one whole string, so key names, key order and escaping are all pinned. The cases cover
 * extreme counter values, empty strings and nested lists, and the loop covers the text of every
 * InstalledAppKind.
 */
#include "db/records/services.h"

#include <gtest/gtest.h>

namespace quorvel::db {
namespace {

TEST(ServiceRecordsTest, BrowserVisitsWithVisitsAndErrors) {
    // 4294967295 is the largest 32-bit unsigned count and must come out digit for digit. The
    // non-ASCII domain is emitted as raw UTF-8. The backslashes in the path come out escaped.
    BrowserVisits visits{{{"example.com", 4294967295u, "2024-05-01T10:00:00Z", "Chrome"},
                          {"t\u00e9st.org", 0, "2024-05-01T09:00:00Z", "Edge"}},
                         {{"Firefox", "C:\\Users\\a\\places.sqlite", "database is locked"}}};
    EXPECT_EQ(dump_json(to_json(visits)),
              R"({"visits":[{"domain":"example.com","visit_count":4294967295,)"
              R"("last_visit_at":"2024-05-01T10:00:00Z","browser":"Chrome"},)"
              "{\"domain\":\"t\u00e9st.org\",\"visit_count\":0,"
              R"("last_visit_at":"2024-05-01T09:00:00Z","browser":"Edge"}],)"
              R"("errors":[{"browser":"Firefox","path":"C:\\Users\\a\\places.sqlite",)"
              R"("reason":"database is locked"}]})");
    // A default BrowserVisits still writes both keys, as empty arrays.
    EXPECT_EQ(dump_json(to_json(BrowserVisits{})), R"({"visits":[],"errors":[]})");
}

TEST(ServiceRecordsTest, InstalledAppWithEmptyTextsAndEveryKind) {
    // The quote in the name is escaped, and empty texts stay as "" keys rather than being dropped.
    InstalledApp app{"Tool \"X\"", "", "", "", InstalledAppKind::Driver};
    EXPECT_EQ(dump_json(to_json(app)),
              R"({"display_name":"Tool \"X\"","publisher":"","install_location":"",)"
              R"("display_icon":"","kind":"driver"})");
    const std::pair<InstalledAppKind, const char*> kinds[] = {
        {InstalledAppKind::App, "app"},       {InstalledAppKind::System, "system"},
        {InstalledAppKind::Driver, "driver"}, {InstalledAppKind::Service, "service"},
        {InstalledAppKind::Sdk, "sdk"},
    };
    for (const auto& [kind, text] : kinds) {
        app.kind = kind;
        // The kind is indexed straight from the JSON object, so each enum value is checked without
        // comparing the whole record.
        EXPECT_EQ(to_json(app)["kind"], text);
    }
}

TEST(ServiceRecordsTest, BackfillResultCounts) {
    // The -1 is written as given; no count is clamped.
    EXPECT_EQ(dump_json(to_json(BackfillResult{3, 120, -1})),
              R"({"apps_inserted":3,"usage_rows_upserted":120,"apps_skipped":-1})");
}

TEST(ServiceRecordsTest, AppIconResultWithAndWithoutIcon) {
    EXPECT_EQ(dump_json(to_json(AppIconResult{"code.exe", "data:image/png;base64,iVBO", 128, 128})),
              R"({"name":"code.exe","data_url":"data:image/png;base64,iVBO","width":128,)"
              R"("height":128})");
    // With no icon, the data_url is empty and the size is 0 by 0, but all four keys are still
    // written.
    EXPECT_EQ(dump_json(to_json(AppIconResult{"none.exe", "", 0, 0})),
              R"({"name":"none.exe","data_url":"","width":0,"height":0})");
}

TEST(ServiceRecordsTest, FaviconResultIsAlwaysEmpty) {
    EXPECT_EQ(dump_json(to_json(FaviconResult{"example.com", "", 0, 0})),
              R"({"domain":"example.com","data_url":"","width":0,"height":0})");
}

TEST(ServiceRecordsTest, UserAssistEntryKeys) {
    EXPECT_EQ(dump_json(to_json(UserAssistEntry{"notepad.exe", 12, 34567})),
              R"({"name":"notepad.exe","run_count":12,"focus_time_ms":34567})");
}

}  // namespace
}  // namespace quorvel::db
