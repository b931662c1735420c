/*
 * Resizes RGBA pictures with a separable Lanczos3 filter and writes them as PNG through libpng's
 * simplified API. make_taps works out, for each output row or column, which inputs count and with
 * what weights. resize_lanczos3 premultiplies alpha, filters horizontally into a buffer of
 * doubles, then vertically, and un-premultiplies into bytes. encode_png calls the writer twice:
 * once for the size, then to fill the buffer.
 */
#include "common/image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

// The kernel's radius in input pixels before stretching; lanczos3 is zero at and beyond it.
constexpr double kLobes = 3.0;

double sinc(double x) {
    // sin(πx)/(πx) is 0/0 at zero, so the limit 1 is returned instead.
    if (x == 0.0) return 1.0;
    double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos3(double x) {
    if (x <= -kLobes || x >= kLobes) return 0.0;
    return sinc(x) * sinc(x / kLobes);
}

// For each output position along one axis: the first input index and the
// weights of the inputs from there on (summing to 1).
struct Taps {
    std::vector<uint32_t> first;
    std::vector<uint32_t> count;
    std::vector<std::vector<double>> weights;
};

Taps make_taps(uint32_t in_size, uint32_t out_size) {
    Taps taps;
    // Input pixels per output pixel: shrinking 100 to 25 gives scale 4, so the support becomes 12
    // input pixels on each side.
    double scale = static_cast<double>(in_size) / out_size;
    // Shrinking widens the filter so every input contributes; enlarging keeps it.
    double stretch = std::max(scale, 1.0);
    double support = kLobes * stretch;
    for (uint32_t o = 0; o < out_size; ++o) {
        // Pixel centres lie at i + 0.5 in both grids; in that example, output 0 centres at input
        // coordinate 2.0.
        double center = (o + 0.5) * scale;
        auto lo = static_cast<int64_t>(std::floor(center - support));
        auto hi = static_cast<int64_t>(std::ceil(center + support));
        // Clamping to the image drops the taps past its edges: for output 0 the window runs from 0
        // to 14 instead of -10 to 14.
        lo = std::max<int64_t>(lo, 0);
        hi = std::min<int64_t>(hi, static_cast<int64_t>(in_size) - 1);
        std::vector<double> w;
        double total = 0.0;
        for (int64_t i = lo; i <= hi; ++i) {
            // Distances are divided by stretch, so the kernel's three lobes span 12 input pixels
            // when shrinking by 4.
            double v = lanczos3((static_cast<double>(i) + 0.5 - center) / stretch);
            w.push_back(v);
            total += v;
        }
        // Taps beyond the edges are dropped; the rest are scaled back to a sum of 1.
        if (total != 0.0) {
            for (double& v : w) v /= total;
        }
        taps.first.push_back(static_cast<uint32_t>(lo));
        taps.count.push_back(static_cast<uint32_t>(w.size()));
        taps.weights.push_back(std::move(w));
    }
    return taps;
}

uint8_t to_byte(double v) {
    // lround rounds halves away from zero; values outside 0..255, which come from the kernel's
    // overshoot, are clamped.
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

RgbaImage RgbaImage::filled(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b,
                            uint8_t a) {
    RgbaImage image{width, height, {}};
    image.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
        image.pixels[i + 3] = a;
    }
    return image;
}

RgbaImage resize_lanczos3(const RgbaImage& image, uint32_t width, uint32_t height) {
    const uint32_t in_w = image.width;
    const uint32_t in_h = image.height;
    // Premultiplied, as doubles.
    std::vector<double> src(static_cast<size_t>(in_w) * in_h * 4);
    for (size_t p = 0; p < src.size(); p += 4) {
        double a = image.pixels[p + 3] / 255.0;
        src[p] = image.pixels[p] * a;
        src[p + 1] = image.pixels[p + 1] * a;
        src[p + 2] = image.pixels[p + 2] * a;
        src[p + 3] = image.pixels[p + 3];
    }

    // Rows first, then columns.
    Taps across = make_taps(in_w, width);
    // The intermediate buffer has the new width and the old height. It stays in doubles, so
    // negative lobes and overshoot are not clipped between the two passes.
    std::vector<double> mid(static_cast<size_t>(width) * in_h * 4);
    for (uint32_t y = 0; y < in_h; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            const auto& w = across.weights[x];
            const double* row = &src[(static_cast<size_t>(y) * in_w + across.first[x]) * 4];
            for (uint32_t k = 0; k < across.count[x]; ++k) {
                for (int c = 0; c < 4; ++c) acc[c] += row[k * 4 + c] * w[k];
            }
            double* out = &mid[(static_cast<size_t>(y) * width + x) * 4];
            for (int c = 0; c < 4; ++c) out[c] = acc[c];
        }
    }

    Taps down = make_taps(in_h, height);
    RgbaImage result{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (uint32_t y = 0; y < height; ++y) {
        const auto& w = down.weights[y];
        for (uint32_t x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < down.count[y]; ++k) {
                const double* px = &mid[((static_cast<size_t>(down.first[y]) + k) * width + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += px[c] * w[k];
            }
            uint8_t* out = result.at(x, y);
            // Alpha is clamped before the division, so colours are scaled back with the same alpha
            // that is stored.
            double alpha = std::clamp(acc[3], 0.0, 255.0);
            out[3] = to_byte(alpha);
            // A pixel that rounds to fully transparent stores black, which avoids dividing by an
            // alpha near zero.
            if (out[3] == 0) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            // Un-premultiplying: a premultiplied red of 64 at alpha 128 gives 64 * 255 / 128 =
            // 127.5, stored as 128.
            for (int c = 0; c < 3; ++c) out[c] = to_byte(acc[c] * 255.0 / alpha);
        }
    }
    return result;
}

Result<std::vector<uint8_t>, std::string> encode_png(const RgbaImage& image) {
    if (!image.well_formed()) return std::string("pixel buffer does not match the image size");
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call only measures.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr) == 0) {
        std::string message = png.message;
        png_image_free(&png);
        return message;
    }
    std::vector<uint8_t> bytes(size);
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr) ==
        0) {
        std::string message = png.message;
        png_image_free(&png);
        return message;
    }
    bytes.resize(size);
    return bytes;
}

bool has_png_signature(const std::vector<uint8_t>& bytes) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Input shorter than eight bytes is refused before the comparison.
    return bytes.size() >= 8 && std::equal(kSignature, kSignature + 8, bytes.begin());
}

}  // namespace quorvel
