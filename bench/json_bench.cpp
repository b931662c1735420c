// Times the bounded reader of page calls: a normal call, a megabyte body of
// 110,000 distinct keys (refused at the key over the cap), and the most a body
// can cost while still accepted: a megabyte of objects each at the key cap.
// The library's own reader of the 110,000-key body is timed beside it.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "common/json.h"

namespace {

using namespace quorvel;

const std::string kCall =
    R"({"token":"4f1c2a9e7d3b","cmd":"insert_focus_session","args":{"startedAt":)"
    R"("2024-05-01T12:00:00+02:00","endedAt":null,"durationSeconds":1500,)"
    R"("sessionType":"focus","completed":false,"profileId":null,"mode":"classic"}})";

std::string object_with_keys(size_t keys) {
    std::string text = "{";
    for (size_t i = 0; i < keys; ++i) {
        if (i > 0) text += ',';
        text += fmt::format("\"key{}\":{}", i, i);
    }
    return text + "}";
}

// About a megabyte: an array of objects that each have exactly the cap of keys.
std::string objects_at_the_cap() {
    std::string one = object_with_keys(kMaxObjectKeys);
    std::string text = "[" + one;
    while (text.size() < 1000000) text += "," + one;
    return text + "]";
}

const std::string& many_keys() {
    static const std::string text = object_with_keys(110000);
    return text;
}

void BM_BoundedNormalCall(benchmark::State& state) {
    for (auto _ : state) {
        auto value = parse_json_bounded(kCall);
        if (!value) state.SkipWithError("refused");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCall.size()));
}
BENCHMARK(BM_BoundedNormalCall);

void BM_BoundedManyKeys(benchmark::State& state) {
    const std::string& text = many_keys();
    for (auto _ : state) {
        auto value = parse_json_bounded(text);
        if (value) state.SkipWithError("accepted");
        benchmark::DoNotOptimize(value);
    }
    state.counters["body_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_BoundedManyKeys)->Unit(benchmark::kMicrosecond);

void BM_BoundedObjectsAtTheCap(benchmark::State& state) {
    const std::string text = objects_at_the_cap();
    for (auto _ : state) {
        auto value = parse_json_bounded(text);
        if (!value) state.SkipWithError("refused");
        benchmark::DoNotOptimize(value);
    }
    state.counters["body_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_BoundedObjectsAtTheCap)->Unit(benchmark::kMillisecond);

// What the unbounded reader paid for the same body: seconds, so one iteration.
void BM_LibraryManyKeys(benchmark::State& state) {
    const std::string& text = many_keys();
    for (auto _ : state) {
        Json value = Json::parse(text, nullptr, false);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_LibraryManyKeys)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
