/*
 * Follows decoded pixels on their way to a texture. gfxImage::promoteToTexture turns the colour
 * part, with an optional alpha part, into level 0 of a gfxImageData, and
 * gfxImage::_generateMipmaps then derives the smaller levels from it, so promotion has to come
 * first. The tests cover growth, channel order, alpha, gray input, the memory budget and the box
 * filter. Refusals must return 0, and several are also checked for the message they log.
 */
#include <gtest/gtest.h>

#include "engine/gfx/gfximage.h"
#include "engine/gfx/gfximagecodecs.h"
#include "tests/engine/gfx/imagefixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// Pixel (x, y) of a test image: distinct bytes that say where they came from.
Bytes pattern(int width, int height, int bytes)
{
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bytes; ++c)
                out.push_back(static_cast<unsigned char>(x * 2 + y * 3 + c * 50));
    return out;
}

// Address of one texel in a level. Rows are stepped by the level's own pitch, while the depth is
// shared by the whole image. Nothing is checked: the level must have a buffer, and x and y must
// lie inside it.
const unsigned char* texel(const gfxImageData& image, int level, int x, int y)
{
    return image.levels[level].data() + size_t(y) * image.levelPitch[level] + size_t(x) * (image.bitsPerPixel / 8);
}

// 100 x 60 grows to 128 x 64, and the pixels are not scaled. Source texels keep their place and
// the new ones copy the nearest edge, so (127, 63) equals source (99, 59).
TEST(gfxImageLevels, PowerOfTwoGrowthRepeatsTheLastRowAndColumn)
{
    gfxImageData image;
    setPart(image.colour, "wide.tga", 100, 60, 24, pattern(100, 60, 3));
    ASSERT_EQ(1, gfxImage::promoteToTexture(&image, 0, 1, 0));
    EXPECT_EQ(128, image.levelWidth[0]);
    EXPECT_EQ(64, image.levelHeight[0]);
    EXPECT_EQ(128 * 3, image.levelPitch[0]);
    EXPECT_EQ(24, image.bitsPerPixel);
    EXPECT_EQ(1, image.levelCount);
    EXPECT_EQ(0, image.flags & gfxImageData::FLAG_HAS_ALPHA);
    const Bytes source = pattern(100, 60, 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            const int sx = x < 100 ? x : 99, sy = y < 60 ? y : 59;
            ASSERT_EQ(0, memcmp(texel(image, 0, x, y), &source[(sy * 100 + sx) * 3], 3)) << x << "," << y;
        }
}

// Swapping exchanges bytes 0 and 2 and leaves alpha alone: 1, 2, 3, 9 becomes 3, 2, 1, 9. An 8-bit
// alpha part added to 24-bit colour makes 32 bits. With the gray flag its values are taken as
// stored; without it they are inverted, so 200 becomes 255 - 200 = 55.
TEST(gfxImageLevels, PromotionSwapsSquaresAndMergesAlpha)
{
    struct Case {
        const char* what;
        int colourBpp;
        Bytes colour;  // 2 x 1
        int alphaFlags;  // -1: no alpha part
        Bytes alpha;
        int swap, square;
        int bpp, width, height;
        Bytes first;  // texel (0, 0)
    };
    const Case cases[] = {
        {"24-bit stays 24", 24, {1, 2, 3, 4, 5, 6}, -1, {}, 0, 0, 24, 2, 1, {1, 2, 3}},
        {"swap red and blue", 24, {1, 2, 3, 4, 5, 6}, -1, {}, 1, 0, 24, 2, 1, {3, 2, 1}},
        {"32-bit keeps its alpha", 32, {1, 2, 3, 9, 4, 5, 6, 8}, -1, {}, 1, 0, 32, 2, 1, {3, 2, 1, 9}},
        {"square", 24, {1, 2, 3, 4, 5, 6}, -1, {}, 0, 1, 24, 2, 2, {1, 2, 3}},
        {"gray alpha as it is", 24, {1, 2, 3, 4, 5, 6}, gfxImagePart::FLAG_GRAYSCALE, {200, 0}, 0, 0, 32, 2, 1,
            {1, 2, 3, 200}},
        {"other 8-bit alpha inverted", 24, {1, 2, 3, 4, 5, 6}, 0, {200, 0}, 0, 0, 32, 2, 1, {1, 2, 3, 55}},
        {"alpha image wins over 32-bit alpha", 32, {1, 2, 3, 9, 4, 5, 6, 8}, gfxImagePart::FLAG_GRAYSCALE, {200, 0}, 0,
            0, 32, 2, 1, {1, 2, 3, 9}},
    };
    for (const Case& c : cases) {
        gfxImageData image;
        setPart(image.colour, "c.png", 2, 1, c.colourBpp, c.colour);
        if (c.alphaFlags >= 0)
            setPart(image.alpha, "a.png", 2, 1, 8, c.alpha, static_cast<uint8_t>(c.alphaFlags));
        ASSERT_EQ(1, gfxImage::promoteToTexture(&image, c.swap, 0, c.square)) << c.what;
        EXPECT_EQ(c.bpp, image.bitsPerPixel) << c.what;
        EXPECT_EQ(c.bpp == 32, (image.flags & gfxImageData::FLAG_HAS_ALPHA) != 0) << c.what;
        EXPECT_EQ(c.width, image.levelWidth[0]) << c.what;
        EXPECT_EQ(c.height, image.levelHeight[0]) << c.what;
        EXPECT_EQ(c.first, Bytes(texel(image, 0, 0, 0), texel(image, 0, 0, 0) + c.bpp / 8)) << c.what;
    }
}

// Pixels already in the texture's size and layout become level 0 without a
// copy; any change of size, order or channels copies.
TEST(gfxImageLevels, PixelsLaidOutAsTheTextureWantsMoveOverWhole)
{
    const struct {
        const char* what;
        int width, bpp, swap, powerOfTwo;
        bool moved;
    } cases[] = {
        {"RGB of a power-of-two size", 4, 24, 0, 1, true},
        {"RGBA", 4, 32, 0, 1, true},
        {"red and blue swapped", 4, 24, 1, 1, false},
        {"grown to a power of two", 3, 24, 0, 1, false},
        {"any size without growth", 3, 24, 0, 0, true},
    };
    for (const auto& c : cases) {
        gfxImageData image;
        setPart(image.colour, "m.png", c.width, 2, c.bpp, pattern(c.width, 2, c.bpp / 8));
        // Noted before promotion, because a move empties the part and the address could not be
        // read afterwards.
        const unsigned char* source = image.colour.pixels.data();
        ASSERT_EQ(1, gfxImage::promoteToTexture(&image, c.swap, c.powerOfTwo, 0)) << c.what;
        // The same address proves that the buffer itself changed hands. The part must then be left
        // without one, while after a copy it still has its pixels.
        EXPECT_EQ(c.moved, image.levels[0].data() == source) << c.what;
        EXPECT_EQ(c.moved, image.colour.pixels.data() == nullptr) << c.what;
        const Bytes expected = pattern(c.width, 2, c.bpp / 8);
        const unsigned char* last = texel(image, 0, c.width - 1, 1);
        // Offset of the source's last pixel, (width - 1, 1). For width 4 at 24 bits it is 7 x 3 =
        // 21, where the pattern holds 9, 59, 109; a swapped texel therefore starts with 109, and
        // 59 stays in the middle.
        const size_t at = (size_t(c.width) * 2 - 1) * (c.bpp / 8);
        EXPECT_EQ(c.swap ? expected[at + 2] : expected[at], last[0]) << c.what;
        EXPECT_EQ(expected[at + 1], last[1]) << c.what;
    }
}

// Gray files make luminance textures; palette indices (8 bits without the
// gray flag) and 16-bit gray samples still have no texture form.
TEST(gfxImageLevels, GrayImagesBecomeLuminanceTextures)
{
    struct Case {
        const char* what;
        int bpp;
        uint8_t flags;
        Bytes pixels;  // 2 x 1
        int result, outBpp;
        Bytes first, second;
    };
    const Case cases[] = {
        {"8-bit gray", 8, gfxImagePart::FLAG_GRAYSCALE, {40, 200}, 1, 24, {40, 40, 40}, {200, 200, 200}},
        {"gray and alpha", 16, 0, {40, 255, 200, 0}, 1, 32, {40, 40, 40, 255}, {200, 200, 200, 0}},
        {"palette indices", 8, 0, {1, 2}, 0, 0, {}, {}},
        {"16-bit gray samples", 16, gfxImagePart::FLAG_GRAYSCALE, {1, 2, 3, 4}, 0, 0, {}, {}},
    };
    LogCapture log;
    for (const Case& c : cases) {
        gfxImageData image;
        setPart(image.colour, "g.png", 2, 1, c.bpp, c.pixels, c.flags);
        // Swapping is requested here too; with three equal channels it must make no difference.
        ASSERT_EQ(c.result, gfxImage::promoteToTexture(&image, 1, 0, 0)) << c.what;
        if (!c.result)
            continue;
        EXPECT_EQ(c.outBpp, image.bitsPerPixel) << c.what;
        EXPECT_EQ(c.outBpp == 32, (image.flags & gfxImageData::FLAG_HAS_ALPHA) != 0) << c.what;
        EXPECT_EQ(c.first, Bytes(texel(image, 0, 0, 0), texel(image, 0, 0, 0) + c.outBpp / 8)) << c.what;
        EXPECT_EQ(c.second, Bytes(texel(image, 0, 1, 0), texel(image, 0, 1, 0) + c.outBpp / 8)) << c.what;
    }
}

// 17 by 14081 pixels fit a few hundred bytes of JPEG, yet padded to a square
// power of two they ask for 16384 x 16384 texels: refused before allocating.
TEST(gfxImageLevels, TexturesOverTheBudgetAreRefusedBeforeAllocating)
{
    const Bytes pixels(size_t(17) * 14081 * 3, 0x80);
    struct Case {
        int powerOfTwo, square, result;
    };
    // Squaring alone already asks for 14081 x 14081 x 3 bytes, about 567 MB. Without it, growth
    // gives 32 x 16384 x 3, about 1.5 MB, so the long side by itself must not cause a refusal.
    for (const Case c : {Case {1, 1, 0}, Case {0, 1, 0}, Case {1, 0, 1}, Case {0, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << "powerOfTwo " << c.powerOfTwo << " square " << c.square);
        gfxImageData image;
        setPart(image.colour, "thin.jpg", 17, 14081, 24, pixels);
        LogCapture log;
        EXPECT_EQ(c.result, gfxImage::promoteToTexture(&image, 0, c.powerOfTwo, c.square));
        if (c.result) {
            EXPECT_EQ(std::string::npos, log.plain.find("budget")) << log.plain;
            continue;
        }
        // A capacity of 0 shows that the size was worked out and refused before level 0 got a
        // buffer.
        EXPECT_EQ(0u, image.levels[0].capacity()) << "nothing allocated";
        EXPECT_NE(std::string::npos, log.plain.find("thin.jpg")) << log.plain;
        EXPECT_NE(std::string::npos, log.plain.find("over the budget of 64 MB")) << log.plain;
    }
}

TEST(gfxImageLevels, PromotionRefusesWhatItCannotMerge)
{
    struct Case {
        const char* what;
        int colourBpp;
        int alphaBpp, alphaWidth;  // alphaBpp 0: no alpha part
        int compressed;
        const char* message;
    };
    const Case cases[] = {
        {"24-bit alpha", 24, 24, 2, 0, "gfxImage::promoteToTexture( c.tga*a.tga ): Alpha is not an 8-bit image."},
        {"alpha of other size", 24, 8, 3, 0,
            "gfxImage::promoteToTexture( c.tga*a.tga ): Alpha and RGB have different dimensions."},
        {"8-bit colour", 8, 0, 0, 0, "gfxImage::promoteToTexture( c.tga ): RGB should be 24 or 32 bit."},
        {"compressed colour", 24, 0, 0, GFX_COMPRESSED_PVRTC_RGB_4BPP,
            "gfxImage::promoteToTexture( c.tga ): Not a plain pixel image."},
    };
    LogCapture log;
    for (const Case& c : cases) {
        gfxImageData image;
        // Four bytes a pixel is enough for each depth in the table, so a refusal cannot come from
        // a short buffer.
        setPart(image.colour, "c.tga", 2, 2, c.colourBpp, Bytes(2 * 2 * 4, 1));
        image.colour.compressedFormat = c.compressed;
        if (c.alphaBpp)
            setPart(image.alpha, "a.tga", c.alphaWidth, 2, c.alphaBpp, Bytes(3 * 2 * 4, 1));
        log.clear();
        EXPECT_EQ(0, gfxImage::promoteToTexture(&image, 0, 0, 0)) << c.what;
        EXPECT_NE(std::string::npos, log.plain.find(c.message)) << c.what << "\n" << log.plain;
    }
    // A compressed part's buffer is far smaller than its size says.
    gfxImageData image;
    // 64 x 64 at 4 bits is 2048 bytes, but the part reports 24 bits per pixel, which as plain
    // pixels would be 12288. The depth looks acceptable, so the compressed format has to be what
    // stops promotion from reading past the buffer.
    const Bytes pvr = makePvr(64, 64, 0, 0x19, false, 2048);
    ASSERT_EQ(1, gfxImage_loadPvr(&image.colour, pvr.data(), pvr.size()));
    EXPECT_EQ(0, gfxImage::promoteToTexture(&image, 0, 1, 0));
}

// Each side is halved, rounding down and stopping at 1, until both are 1. 2 x 8 gives 2 x 8, 1 x
// 4, 1 x 2 and 1 x 1, four levels; 3 x 1 goes straight to 1 x 1, two levels.
TEST(gfxImageLevels, MipLevelCountsAndSizes)
{
    struct Case {
        int width, height;
        int levels;
        int lastWidth, lastHeight;
    };
    const Case cases[] = {{1, 1, 1, 1, 1}, {256, 64, 9, 1, 1}, {128, 64, 8, 1, 1}, {3, 1, 2, 1, 1}, {2, 8, 4, 1, 1}};
    for (const Case& c : cases) {
        gfxImageData image;
        setPart(image.colour, "m.tga", c.width, c.height, 32, pattern(c.width, c.height, 4));
        ASSERT_EQ(1, gfxImage::promoteToTexture(&image, 0, 0, 0));
        // With 0 as the last argument the levels get their sizes, pitches and buffers, but are not
        // marked as filled.
        ASSERT_EQ(1, gfxImage::_generateMipmaps(&image, 0));
        EXPECT_EQ(c.levels, image.levelCount) << c.width << "x" << c.height;
        EXPECT_EQ(c.lastWidth, image.levelWidth[c.levels - 1]);
        EXPECT_EQ(c.lastHeight, image.levelHeight[c.levels - 1]);
        for (int k = 1; k < c.levels; ++k) {
            EXPECT_EQ(image.levelWidth[k] * 4, image.levelPitch[k]);
            EXPECT_GE(image.levels[k].capacity(), size_t(image.levelPitch[k]) * image.levelHeight[k]);
        }
        EXPECT_EQ(0, image.flags & gfxImageData::FLAG_LEVELS_FILLED) << "sizes only";
    }
}

TEST(gfxImageLevels, BoxFilterAveragesFourTexels)
{
    // 4 x 2, 32-bit: level 1 is 2 x 1, level 2 is 1 x 1 (level 1 sampled twice vertically).
    const Bytes level0 = {
        0,
        0,
        0,
        0,
        4,
        8,
        12,
        16,
        100,
        100,
        100,
        100,
        200,
        200,
        200,
        200,
        8,
        8,
        8,
        8,
        12,
        16,
        20,
        24,
        101,
        102,
        103,
        104,
        255,
        255,
        255,
        255,
    };
    gfxImageData image;
    setPart(image.colour, "box.tga", 4, 2, 32, level0);
    ASSERT_EQ(1, gfxImage::promoteToTexture(&image, 0, 0, 0));
    ASSERT_EQ(1, gfxImage::_generateMipmaps(&image, 1));
    ASSERT_EQ(3, image.levelCount);
    // First channel: (0 + 4 + 8 + 12) / 4 = 6. Each channel is averaged by itself, alpha like the
    // others.
    EXPECT_EQ((Bytes {6, 8, 10, 12}), Bytes(texel(image, 1, 0, 0), texel(image, 1, 0, 0) + 4));
    // The sums are 656 to 659, so the quotients run from 164 to 164.75 and all must round down to
    // 164.
    EXPECT_EQ((Bytes {164, 164, 164, 164}), Bytes(texel(image, 1, 1, 0), texel(image, 1, 1, 0) + 4));
    // Built from level 1, not from level 0: (6 + 164) / 2 = 85 in the first channel.
    EXPECT_EQ((Bytes {85, 86, 87, 88}), Bytes(texel(image, 2, 0, 0), texel(image, 2, 0, 0) + 4));
    EXPECT_NE(0, image.flags & gfxImageData::FLAG_LEVELS_FILLED);

    // Filled levels are left alone.
    image.levels[0].data()[0] = 255;
    ASSERT_EQ(1, gfxImage::_generateMipmaps(&image, 1));
    EXPECT_EQ(6, texel(image, 1, 0, 0)[0]);

    // 24-bit, one texel high.
    gfxImageData flat;
    setPart(flat.colour, "flat.tga", 2, 1, 24, {10, 20, 30, 50, 60, 70});
    ASSERT_EQ(1, gfxImage::promoteToTexture(&flat, 0, 0, 0));
    ASSERT_EQ(1, gfxImage::_generateMipmaps(&flat, 1));
    ASSERT_EQ(2, flat.levelCount);
    // With a single row only the two neighbours count: (10 + 50) / 2 = 30.
    EXPECT_EQ((Bytes {30, 40, 50}), Bytes(texel(flat, 1, 0, 0), texel(flat, 1, 0, 0) + 3));
}

TEST(gfxImageLevels, MipmapsNeedPreparedPixels)
{
    LogCapture log;
    gfxImageData image;
    image.name = "raw.tga";
    image.bitsPerPixel = 16;
    EXPECT_EQ(0, gfxImage::_generateMipmaps(&image, 1));
    EXPECT_NE(std::string::npos, log.plain.find("gfxImage::_generateMipmaps( raw.tga ): Unsupported Image Depth"));

    // Depth, size and pitch now agree, 64 x 4 = 256, which leaves the missing buffer as the only
    // reason to refuse.
    image.bitsPerPixel = 32;
    image.levelWidth[0] = image.levelHeight[0] = 64;
    image.levelPitch[0] = 256;
    EXPECT_EQ(0, gfxImage::_generateMipmaps(&image, 1)) << "no level 0 buffer";
}

}  // namespace
