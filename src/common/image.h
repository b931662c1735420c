// Pictures in memory: a resampler (separable Lanczos3) and a PNG encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace quorvel {

// 8-bit red, green, blue and alpha per pixel (alpha not premultiplied), rows
// top to bottom.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes

    static RgbaImage filled(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b,
                            uint8_t a);
    bool well_formed() const { return pixels.size() == static_cast<size_t>(width) * height * 4; }
    uint8_t* at(uint32_t x, uint32_t y) {
        return &pixels[(static_cast<size_t>(y) * width + x) * 4];
    }
    const uint8_t* at(uint32_t x, uint32_t y) const {
        return &pixels[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// Resamples with a Lanczos filter of radius 3, widened by the scale factor
// when shrinking. Colours are filtered premultiplied by alpha, so the colour
// of a transparent pixel never shows. `image` must be well formed and not
// empty; so must the size asked for.
RgbaImage resize_lanczos3(const RgbaImage& image, uint32_t width, uint32_t height);

// The image as an 8-bit RGBA PNG; the encoder's message when it refuses.
Result<std::vector<uint8_t>, std::string> encode_png(const RgbaImage& image);

// Whether the bytes start with the eight bytes every PNG starts with.
bool has_png_signature(const std::vector<uint8_t>& bytes);

}  // namespace quorvel
