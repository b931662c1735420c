#include "shell/page_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.h"

namespace quorvel::shell {
namespace {

// The probe's loop ends on `now - started > MS`: the duration as the script holds it.
std::string page_probe_test_duration(const std::string& script) {
    const std::string before = "now - started > ";
    auto at = script.find(before);
    if (at == std::string::npos) return "";
    at += before.size();
    return script.substr(at, script.find(')', at) - at);
}

TEST(PageProbe, FillsItsDurationFromTheEnvironment) {
    struct Case {
        const char* env;  // nullptr: unset
        const char* duration;
    };
    const Case cases[] = {
        {nullptr, "30000"}, {"5", "5000"},   {"120", "120000"}, {"abc", "30000"},
        {"0", "30000"},     {"-4", "30000"}, {"5s", "30000"},   {"", "30000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env != nullptr ? c.env : "(unset)");
        test::ScopedEnv env("QUORVEL_WEBVIEW_PROBE_SECONDS", c.env);
        std::string script = page_probe_script();
        EXPECT_EQ(script.find("PROBE_MS"), std::string::npos);
        EXPECT_EQ(page_probe_test_duration(script), c.duration);
        // The loop still clears its own timer at the end.
        EXPECT_NE(script.find("clearInterval(timer)"), std::string::npos);
    }
}

}  // namespace
}  // namespace quorvel::shell
