/*
 * Tests to_json on InstalledApp: each field is written as text even when empty, quotes in a name
 * are escaped, fields come out in a fixed order, and each InstalledAppKind maps to its lower-case
 * word.
 */
#include "domain/installed_apps/installed_app.h"

#include <gtest/gtest.h>

#include <utility>

namespace quorvel::domain {
namespace {

TEST(InstalledAppJsonTest, EmptyTextsAndEveryKind) {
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
        // Only kind changes between passes, so each check covers just the kind text.
        app.kind = kind;
        EXPECT_EQ(to_json(app)["kind"], text);
    }
}

}  // namespace
}  // namespace quorvel::domain
