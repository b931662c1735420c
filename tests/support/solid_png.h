// One-colour PNG files for icon fixtures, and the check that a drawn icon shows
// that colour.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/image.h"

namespace quorvel::test {

struct Colour {
    uint8_t r, g, b;
};

// Writes a w×h PNG of one opaque colour at `path`, making its folders.
inline void write_solid_png(const std::filesystem::path& path, uint32_t w, uint32_t h, Colour c) {
    std::filesystem::create_directories(path.parent_path());
    auto bytes = encode_png(RgbaImage::filled(w, h, c.r, c.g, c.b, 255));
    ASSERT_TRUE(bytes.has_value());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()),
               static_cast<std::streamsize>(bytes->size()));
}

// Scaling blends neighbours, so a pixel may be off by a step or two.
inline void expect_pixel(const uint8_t* p, Colour c, const std::string& what) {
    EXPECT_NEAR(p[0], c.r, 2) << what;
    EXPECT_NEAR(p[1], c.g, 2) << what;
    EXPECT_NEAR(p[2], c.b, 2) << what;
}

}  // namespace quorvel::test
