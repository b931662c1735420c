// One program icon as a data URL: served from the cache file, against drawn,
// scaled from 256 to 128 pixels and encoded each time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "domain/app_icons/app_icons.h"

namespace {

using namespace quorvel;
namespace fs = std::filesystem;

// A drawing with some detail, so the encoder has work to do.
class PatternDrawer final : public platform::IconDrawer {
  public:
    // Ignores the program path and draws the same square each time, so both benchmarks encode
    // identical pixels.
    Result<RgbaImage, std::string> draw(std::string_view) override {
        RgbaImage image =
            RgbaImage::filled(platform::kIconDrawSize, platform::kIconDrawSize, 0, 0, 0, 0);
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                // Colour channels follow x, y and x^y, truncated to 8 bits; at (3, 5) the pixel is
                // 3, 5, 6.
                uint8_t* p = image.at(x, y);
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = static_cast<uint8_t>(x ^ y);
                int dx = static_cast<int>(x) - 128;
                int dy = static_cast<int>(y) - 128;
                // Opaque only inside a radius-110 circle around (128, 128): at (3, 5), dx = -125
                // and dy = -123 give 30754, above 12100, so alpha is 0.
                p[3] = dx * dx + dy * dy < 110 * 110 ? 255 : 0;
            }
        }
        return image;
    }
};

// Returns a fresh mkdtemp folder under $QUORVEL_BENCH_DIR or the temp folder, or an empty path
// that run treats as a skip.
fs::path bench_folder() {
    const char* base = std::getenv("QUORVEL_BENCH_DIR");
    std::string pattern = (fs::path(base != nullptr ? base : fs::temp_directory_path().c_str()) /
                           "quorvel-icons-bench-XXXXXX")
                              .string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

void run(benchmark::State& state, bool cached) {
    fs::path root = bench_folder();
    if (root.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string exe = (root / "app.exe").string();
    std::ofstream(exe) << "MZ";
    PatternDrawer drawer;
    // An empty cache path is what separates the drawn case from the cached one.
    domain::AppIconDeps deps{drawer, nullptr, cached ? root / "cache" : fs::path(), {}};
    // One untimed extraction first checks that drawing works before the loop runs the same call
    // against the same deps.
    if (!domain::extract_icon_data_url(deps, {exe})) {
        state.SkipWithError("the icon was not drawn");
        return;
    }
    for (auto _ : state) {
        auto url = domain::extract_icon_data_url(deps, {exe});
        benchmark::DoNotOptimize(url);
    }
    fs::remove_all(root);
}

void BM_IconFromCache(benchmark::State& state) {
    run(state, true);
}
void BM_IconDrawn(benchmark::State& state) {
    run(state, false);
}

BENCHMARK(BM_IconFromCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IconDrawn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
