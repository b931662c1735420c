/*
 * Checks resize_lanczos3 on constant, checkerboard, half-transparent and odd-sized pictures. It
 * also checks encode_png and has_png_signature. libpng's simplified reading API serves as an
 * independent decoder, so encoded bytes are judged by what libpng reads back rather than by the
 * project's own code.
 */
#include "common/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>

namespace quorvel {
namespace {

// What libpng reads back from `bytes`, as 8-bit RGBA.
std::optional<RgbaImage> read_png(const std::vector<uint8_t>& bytes) {
    // The simplified API requires a zeroed png_image with its version set. The format is set after
    // begin_read so that libpng converts whatever it finds to 8-bit RGBA.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) return {};
    png.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE sizes the buffer for the requested format. The stride of 0 passed to
    // finish_read lets libpng use the packed row width.
    RgbaImage out{png.width, png.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
    if (png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr) == 0) return {};
    return out;
}

// White where x + y is even and black elsewhere, with one alpha for every pixel, so neighbours
// always differ.
RgbaImage checkerboard(uint32_t size, uint8_t alpha) {
    RgbaImage image = RgbaImage::filled(size, size, 0, 0, 0, alpha);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            if ((x + y) % 2 == 0) {
                uint8_t* p = image.at(x, y);
                p[0] = p[1] = p[2] = 255;
            }
        }
    }
    return image;
}

TEST(Lanczos3Test, AConstantImageStaysConstant) {
    // The colour must come back unchanged at every alpha, down to 1, where it carries almost no
    // weight.
    for (uint8_t alpha : {uint8_t{255}, uint8_t{128}, uint8_t{1}}) {
        RgbaImage small =
            resize_lanczos3(RgbaImage::filled(256, 256, 12, 200, 77, alpha), 128, 128);
        ASSERT_EQ(small.width, 128u);
        ASSERT_EQ(small.height, 128u);
        ASSERT_TRUE(small.well_formed());
        for (uint32_t y = 0; y < 128; ++y) {
            for (uint32_t x = 0; x < 128; ++x) {
                const uint8_t* p = small.at(x, y);
                ASSERT_EQ(p[0], 12) << x << "," << y << " alpha " << int(alpha);
                ASSERT_EQ(p[1], 200) << x << "," << y;
                ASSERT_EQ(p[2], 77) << x << "," << y;
                ASSERT_EQ(p[3], alpha) << x << "," << y;
            }
        }
    }
}

TEST(Lanczos3Test, ACheckerboardAveragesToMidGreyAndKeepsItsAlpha) {
    for (uint8_t alpha : {uint8_t{255}, uint8_t{200}}) {
        RgbaImage small = resize_lanczos3(checkerboard(256, alpha), 128, 128);
        // The filter reaches 6 source pixels past an output pixel; away from the
        // edges every tap pair is one black and one white pixel.
        for (uint32_t y = 4; y < 124; ++y) {
            for (uint32_t x = 4; x < 124; ++x) {
                const uint8_t* p = small.at(x, y);
                for (int c = 0; c < 3; ++c) {
                    // 127.5 is the mean of 0 and 255; the tolerance of 1 allows for rounding.
                    ASSERT_NEAR(p[c], 127.5, 1.0) << x << "," << y << " alpha " << int(alpha);
                }
            }
        }
        // Alpha is uniform in the source, so it must stay exact everywhere, including the edge
        // rows that the colour check leaves out.
        for (uint32_t y = 0; y < 128; ++y) {
            for (uint32_t x = 0; x < 128; ++x) ASSERT_EQ(small.at(x, y)[3], alpha);
        }
    }
}

TEST(Lanczos3Test, TheColourOfTransparentPixelsDoesNotBleed) {
    // Left half invisible red, right half opaque blue.
    RgbaImage image = RgbaImage::filled(256, 256, 0, 0, 255, 255);
    for (uint32_t y = 0; y < 256; ++y) {
        for (uint32_t x = 0; x < 128; ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = 255;
            p[2] = 0;
            p[3] = 0;
        }
    }
    // The left half ends up red with alpha 0, the right half opaque blue.
    RgbaImage small = resize_lanczos3(image, 128, 128);
    for (uint32_t x = 0; x < 128; ++x) {
        const uint8_t* p = small.at(x, 64);
        // Fully transparent pixels are skipped. Any visible pixel, including those that blend
        // across the border, must be pure blue, so invisible red contributes nothing.
        if (p[3] == 0) continue;
        EXPECT_EQ(p[0], 0) << "red shows at x=" << x << " alpha " << int(p[3]);
        EXPECT_EQ(p[2], 255) << x;
    }
    // x = 10 lies far inside the transparent half, x = 120 far inside the opaque half.
    EXPECT_EQ(small.at(10, 64)[3], 0);
    EXPECT_EQ(small.at(120, 64)[3], 255);
}

TEST(Lanczos3Test, EnlargesAndShrinksToOddSizes) {
    // The width and height scale by different factors. A constant colour must still reach the far
    // corner unchanged.
    RgbaImage up = resize_lanczos3(RgbaImage::filled(3, 5, 9, 8, 7, 255), 256, 100);
    EXPECT_EQ(up.width, 256u);
    EXPECT_EQ(up.height, 100u);
    EXPECT_EQ(up.at(255, 99)[0], 9);
    // Shrinking the whole checkerboard to a single pixel averages it to mid grey.
    RgbaImage down = resize_lanczos3(checkerboard(256, 255), 1, 1);
    EXPECT_NEAR(down.at(0, 0)[0], 127.5, 1.0);
}

TEST(PngTest, LibpngReadsBackThePicture) {
    RgbaImage image = resize_lanczos3(checkerboard(256, 255), 128, 128);
    // A transparent corner and an odd colour value make alpha and exact values part of the
    // byte-for-byte comparison below.
    image.at(0, 0)[3] = 0;
    image.at(127, 127)[0] = 3;
    auto png = encode_png(image);
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_TRUE(has_png_signature(*png));
    auto back = read_png(*png);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, 128u);
    EXPECT_EQ(back->height, 128u);
    EXPECT_EQ(back->pixels, image.pixels);
}

TEST(PngTest, RefusesABufferThatDoesNotMatchItsSize) {
    // A 4x4 RGBA picture needs 64 bytes; 10 are given.
    RgbaImage bad{4, 4, std::vector<uint8_t>(10)};
    EXPECT_FALSE(encode_png(bad).has_value());
}

TEST(PngTest, TellsThePngSignature) {
    EXPECT_FALSE(has_png_signature({}));
    // The signature is 8 bytes; the first 7 alone, or another format's header, are not enough.
    EXPECT_FALSE(has_png_signature({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}));
    EXPECT_FALSE(has_png_signature({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}));
    EXPECT_TRUE(has_png_signature({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
}

}  // namespace
}  // namespace quorvel
