// The baseline of Insights cold in bench/ui_window.sh: the page's three reads
// (today's top 50 apps, a year of daily totals, the apps) sent to the command
// dispatcher at once, as the page does, on a copy of the bench's database, until
// all three have answered. The first round runs on a cold page cache.
//   insights_commands DATABASE [ROUNDS]
// Prints: first_ms=F median_ms=M rounds=N
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/services.h"
#include "app/state.h"
#include "common/json.h"
#include "db/database.h"
#include "platform/facilities.h"

namespace {

using namespace quorvel;

std::string ymd(int days_back) {
    std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days_back) * 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: insights_commands DATABASE [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    auto db = db::open_database(argv[1]);
    if (!db) {
        std::fprintf(stderr, "insights_commands: %s\n", db.error().display().c_str());
        return 1;
    }
    app::AppState state(*db);
    platform::Facilities facilities;
    app::Services services;
    app::Dispatcher dispatcher(app::CommandEnv{state, facilities, services}, app::command_table());

    const Json top{{"limit", 50}};
    const Json daily{{"startDate", ymd(364)}, {"endDate", ymd(0)}};
    const Json none = Json::object();
    struct Call {
        const char* name;
        const Json* args;
    };
    const std::vector<Call> calls{{"get_top_apps_today", &top},
                                  {"get_daily_foreground_seconds", &daily},
                                  {"list_apps", &none}};

    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        auto started = std::chrono::steady_clock::now();
        std::vector<std::future<bool>> answers;
        for (const Call& call : calls) {
            auto answered = std::make_shared<std::promise<bool>>();
            answers.push_back(answered->get_future());
            if (!dispatcher.invoke(
                    app::CommandCall{call.name, call.args},
                    [answered](app::CommandReply reply) { answered->set_value(reply.ok); })) {
                std::fprintf(stderr, "insights_commands: no command %s\n", call.name);
                return 1;
            }
        }
        for (auto& answer : answers) {
            if (!answer.get()) {
                std::fprintf(stderr, "insights_commands: a read failed\n");
                return 1;
            }
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
    }
    double first = times.front();
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::printf("first_ms=%.2f median_ms=%.2f rounds=%zu\n", first, median, n);
    return 0;
}
