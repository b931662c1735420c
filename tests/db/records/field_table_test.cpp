/*
 * Checks the field tables that map stored records to SQL columns. Each record's table must accept
 * a SELECT of its column list. A scratch Sample record then exercises every read mode. column_list
 * joins the names of stored fields in declaration order and skips json_field entries. read_fields
 * fills a struct from the row by those same positions, and fields_json renders the struct back
 * under each field's JSON key. That lets every read case compare one whole JSON string.
 */
#include "db/records/field_table.h"

#include <gtest/gtest.h>

#include "db/records/apps.h"
#include "db/records/context.h"
#include "db/records/focus.h"
#include "db/records/schedules.h"
#include "db/records/sites.h"
#include "db/records/usage.h"
#include "support/db_fixture.h"

namespace quorvel::db {
namespace {

// Each stored record's column list, against the table it is read from.
struct StoredRecord {
    // Spliced straight into the SQL text, so it must be a bare table name.
    const char* table;
    std::string columns;
};

class FieldTableTest : public test::DbTest {};

// Preparing the statement fails if any listed column is absent from the table the fixture created.
// A field table that drifts from the schema is caught here without reading any rows.
TEST_F(FieldTableTest, EveryStoredRecordSelectsColumnsItsTableHas) {
    const StoredRecord records[] = {
        {"apps", column_list(kAppFields)},
        {"schedules", column_list(kScheduleFields)},
        {"focus_profiles", column_list(kFocusProfileFields)},
        {"focus_sessions", column_list(kFocusSessionFields)},
        {"context_rules", column_list(kContextRuleFields)},
        {"blocked_websites", column_list(kBlockedWebsiteFields)},
        {"site_time", column_list(kSiteTimeFields)},
        {"foreground_usage", column_list(kForegroundUsageFields)},
        {"usage_records", column_list(kUsageRecordFields)},
    };
    // One guard is held for every prepare. It is the only way this test reaches the connection.
    auto guard = db_->lock();
    for (const auto& record : records) {
        auto prepared = guard->prepare("SELECT " + record.columns + " FROM " + record.table);
        // gtest evaluates the streamed message only when the check fails, so error() is called
        // only on an empty result.
        EXPECT_TRUE(prepared.has_value())
            << record.table << ": " << record.columns << ": " << prepared.error().display();
    }
}

// A record of every kind of field, read from a scratch table.
struct Sample {
    int64_t id = 0;
    std::string name;
    // Case two stores text here and reads back 7, so OrDefault keeps the member's initializer
    // rather than failing the row.
    int64_t later = 7;          // a column a later version added
    std::string repaired;       // may hold bytes that are not UTF-8
    UtcTime stamp;              // falls back to the time of reading
    std::optional<UtcTime> at;  // must parse when present
    bool flag = false;          // computed, never stored
    std::string tail;           // after the computed field: positions must not shift
};

// The optional third text argument is the JSON key: name is stored as "name" but rendered as
// "label". json_field adds a JSON-only member with no column.
constexpr auto kSampleFields = std::tuple{
    field("id", &Sample::id),
    field("name", &Sample::name, "label", ColumnRead::Strict),
    field("later", &Sample::later, ColumnRead::OrDefault),
    field("repaired", &Sample::repaired, ColumnRead::Repaired),
    field("stamp", &Sample::stamp, ColumnRead::InstantOrNow),
    field("at", &Sample::at),
    json_field("flag", &Sample::flag),
    field("tail", &Sample::tail),
};

TEST_F(FieldTableTest, ColumnListSkipsFieldsThatAreNotStored) {
    // Eight fields give seven columns, because flag is left out.
    EXPECT_EQ(column_list(kSampleFields), "id, name, later, repaired, stamp, at, tail");
    // tail is the eighth field but sits at position 6, since the skipped flag takes no slot.
    // Unstored fields report -1.
    EXPECT_EQ(column_index(kSampleFields, "tail"), 6);
    EXPECT_EQ(column_index(kSampleFields, "flag"), -1);
}

struct ReadCase {
    const char* name;
    const char* values;  // SQL values in column order
    const char* json;    // the record read back, or empty when the row must fail
                         // (a computed field that took a position would misread `tail`)
};

TEST_F(FieldTableTest, EachReadModeMapsItsColumn) {
    // The columns have no declared type, so SQLite keeps each value as written. Text in `later` or
    // `id` stays text and reaches the read mode unchanged.
    exec("CREATE TABLE sample (id, name, later, repaired, stamp, at, tail)");
    const ReadCase cases[] = {
        {"plain", "1, 'a', 3, 'r', '2024-05-01T10:00:00+02:00', NULL, 't'",
         R"({"id":1,"label":"a","later":3,"repaired":"r","stamp":"2024-05-01T08:00:00Z",)"
         R"("at":null,"flag":false,"tail":"t"})"},
        {"later column of another kind keeps its default",
         "1, 'a', 'text', 'r', '2024-05-01T10:00:00Z', '2024-05-02T00:00:00Z', 't'",
         R"({"id":1,"label":"a","later":7,"repaired":"r","stamp":"2024-05-01T10:00:00Z",)"
         R"("at":"2024-05-02T00:00:00Z","flag":false,"tail":"t"})"},
        {"invalid UTF-8 is repaired",
         "1, 'a', 3, CAST(X'61FF62' AS TEXT), '2024-05-01T10:00:00Z', "
         "NULL, 't'",
         "{\"id\":1,\"label\":\"a\",\"later\":3,\"repaired\":\"a\xEF\xBF\xBD"
         "b\",\"stamp\":\"2024-05-01T10:00:00Z\",\"at\":null,\"flag\":false,\"tail\":\"t\"}"},
        {"strict column of another kind fails",
         "'x', 'a', 3, 'r', '2024-05-01T10:00:00Z', NULL, 't'", ""},
        {"an optional instant that does not parse fails",
         "1, 'a', 3, 'r', '2024-05-01T10:00:00Z', 'soon', 't'", ""},
        {"a missing fallback instant still fails", "1, 'a', 3, 'r', NULL, NULL, 't'", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the table first leaves exactly one row for query_row to map.
        exec("DELETE FROM sample");
        exec(std::string("INSERT INTO sample VALUES (") + c.values + ")");
        auto guard = db_->lock();
        auto read = guard->query_row(
            "SELECT " + column_list(kSampleFields) + " FROM sample",
            [](const Row& row) { return read_fields<Sample>(row, kSampleFields); });
        if (c.json[0] == '\0') {
            EXPECT_FALSE(read.has_value());
        } else {
            // ASSERT stops this case before *read is used on a failed read.
            ASSERT_TRUE(read.has_value()) << read.error().display();
            EXPECT_EQ(dump_json(fields_json(*read, kSampleFields)), c.json);
        }
    }
}

TEST_F(FieldTableTest, AnInstantThatDoesNotParseReadsAsNow) {
    exec("CREATE TABLE sample (id, name, later, repaired, stamp, at, tail)");
    exec("INSERT INTO sample VALUES (1, 'a', 3, 'r', 'yesterday', NULL, 't')");
    // The fallback time is unknown, so it is bracketed. before is taken ahead of the read, and
    // now_utc() is called again after it.
    UtcTime before = now_utc();
    auto guard = db_->lock();
    auto read =
        guard->query_row("SELECT " + column_list(kSampleFields) + " FROM sample",
                         [](const Row& row) { return read_fields<Sample>(row, kSampleFields); });
    ASSERT_TRUE(read.has_value()) << read.error().display();
    EXPECT_GE(read->stamp, before);
    EXPECT_LE(read->stamp, now_utc());
}

}  // namespace
}  // namespace quorvel::db
