/*
 * Checks how AppError presents itself in its plain display text, as a JSON value and in its
 * diagnostic form, each per kind. It also checks that an errno value becomes an Io error carrying
 * the system's message and the code.
 */
#include "common/error.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(AppErrorTest, DisplayTextsPerKind) {
    struct Case {
        AppError error;
        const char* display;
    };
    const Case cases[] = {
        {AppError::db("Query returned no rows"), "database error: Query returned no rows"},
        {AppError::io("disk gone"), "io error: disk gone"},
        {AppError::json("bad"), "json error: bad"},
        {AppError::not_found("app 7"), "not found: app 7"},
        {AppError::not_found(""), "not found: "},
        {AppError::invalid("x"), "invalid input: x"},
        {AppError::permission_denied("hosts"), "permission denied: hosts"},
        {AppError::internal(""), "internal: "},
    };
    // The prefix depends only on the kind; an empty message still keeps the prefix and its
    // trailing space.
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

TEST(AppErrorTest, JsonFormIsAStringOfTheDisplayTextWithEscaping) {
    AppError err = AppError::invalid("say \"hi\" \\ now");
    Json j = err.to_json();
    ASSERT_TRUE(j.is_string());
    EXPECT_EQ(dump_json(j), R"("invalid input: say \"hi\" \\ now")");
    // Parsing the dumped JSON gives back the display text exactly, so the escaping of quotes and
    // backslashes loses nothing.
    EXPECT_EQ(Json::parse(dump_json(j)).get<std::string>(), err.display());
}

TEST(AppErrorTest, DiagnosticFormQuotesAndEscapes) {
    // The message is quoted, and its quotes and newline are escaped inside those quotes.
    EXPECT_EQ(AppError::invalid("a \"b\"\n").diagnostic(), R"(Invalid("a \"b\"\n"))");
    EXPECT_EQ(AppError::internal("could not resolve user data directory").diagnostic(),
              R"(Internal("could not resolve user data directory"))");
}

TEST(AppErrorTest, OsErrorsCarryTheCode) {
    AppError err = AppError::from_errno(2);
    EXPECT_EQ(err.kind(), AppError::Kind::Io);
    // The text for errno 2 is the C library's message for ENOENT, followed by the numeric code.
    EXPECT_EQ(err.display(), "io error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorvel
