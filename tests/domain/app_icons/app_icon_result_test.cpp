/*
 * Checks the JSON form of an icon result: the keys come out as name, data_url, width, height, and
 * a result without an icon keeps an empty data_url and zero sizes.
 */
#include "domain/app_icons/app_icon_result.h"

#include <gtest/gtest.h>

namespace quorvel::domain {
namespace {

TEST(AppIconResultJsonTest, WithAndWithoutIcon) {
    EXPECT_EQ(dump_json(to_json(AppIconResult{"code.exe", "data:image/png;base64,iVBO", 128, 128})),
              R"({"name":"code.exe","data_url":"data:image/png;base64,iVBO","width":128,)"
              R"("height":128})");
    EXPECT_EQ(dump_json(to_json(AppIconResult{"none.exe", "", 0, 0})),
              R"({"name":"none.exe","data_url":"","width":0,"height":0})");
}

}  // namespace
}  // namespace quorvel::domain
