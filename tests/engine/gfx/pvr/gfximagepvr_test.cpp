/*
 * Tests the PVR loader and the PVRTC decoder, first on their own and then through the texture path
 * of the graphics subsystem. Test data is built from hand-made 64-bit blocks whose decoded colours
 * are known, put after a PVR header where a whole file is needed. Types 1 and 2 are 2 bits a texel
 * and types 3 and 4 are 4 bits, the even ones with alpha. Decoded buffers start with the image's
 * last row, so tests look texels up through a helper that turns y around.
 */
#include "engine/gfx/gfximagepvr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/gfx/gfximage.h"
#include "engine/gfx/gfximagedata.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/file.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/gfx/imagefixture.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// One 64-bit block: the modulation word, then the colour word (colour B in
// the high half, colour A and the mode bit in the low half).
struct Block {
    uint32_t modulation;
    uint32_t colours;
};

// The modulation word goes first and each word is stored low byte first, which is the order the
// decoder reads.
Bytes blockBytes(const std::vector<Block>& blocks)
{
    Bytes out;
    for (const Block& b : blocks) {
        putU32(out, b.modulation);
        putU32(out, b.colours);
    }
    return out;
}

// A PVR file of the given blocks (memory order, all levels).
Bytes pvrFile(uint32_t width, uint32_t height, uint32_t mipmaps, int format, bool alpha, const Bytes& data)
{
    // Asking for no data leaves the header's data size at 0. Files built this way still load,
    // since the level sizes follow from width, height, format and mip count.
    Bytes file = makePvr(width, height, mipmaps, format, alpha, 0);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Takes its buffer by value, so one good file can serve many altered cases. Offsets used here are
// 0 for the header size, 4 height, 8 width, 12 mip count and 16 pixel format.
Bytes withU32(Bytes b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
    return b;
}

// Decodes into a buffer of exactly the image's size.
Bytes decode(const Bytes& data, int width, int height, int type)
{
    const int bytesPerPixel = (type == 2 || type == 4) ? 4 : 3;
    // The 0xAA fill makes texels the decoder skipped stand out from black, and the exact size
    // leaves no slack for writes past the end.
    Bytes out(size_t(width) * height * bytesPerPixel, 0xAA);
    EXPECT_EQ(1, ps_decodePvrtc(data.data(), data.size(), width, height, type, out.data()));
    return out;
}

// The texel (x, y) of a decoded buffer, whose first row is the image's last.
Bytes texel(const Bytes& buffer, int width, int height, int bytesPerPixel, int x, int y)
{
    // Texel (0, 0) of an 8 x 8 image with 4 bytes a texel is at 7 * 8 * 4 = 224, the start of the
    // last stored row.
    const size_t at = (size_t(height - 1 - y) * width + x) * bytesPerPixel;
    return Bytes(buffer.begin() + at, buffer.begin() + at + bytesPerPixel);
}

// Opaque colours: A is 5-5-4 in bits 14..1, B 5-5-5 in bits 30..16.
const uint32_t RED_A_BLUE_B = 0x801FFC00u;
// Bit 31 and bit 15 mark the two colours as opaque. Bit 0 is the mode bit, clear in these
// constants, which tests switch on with | 1.
const uint32_t BLACK_A_WHITE_B = 0xFFFF8000u;
// Translucent: A alpha 3, red 15, green 1, blue 5 (3-4-4-3); B alpha 7,
// red 0, green 15, blue 8 (3-4-4-4).
const uint32_t TRANSLUCENT = 0x70F83F1Au;
// 4 bpp codes (x + y) % 4 within each block, two bits a texel from bit 0.
const uint32_t CODES_DIAGONAL = 0x934E39E4u;
// 2 bpp stored codes: row 0 at x 0, 2, 4, 6: 0 1 2 3; row 1 at x 1, 3, 5,
// 7: all 3; row 2 at x 0, 2, 4, 6: all 0; row 3 at x 1, 3, 5, 7: 0 1 2 3.
const uint32_t CODES_CHECKERBOARD = 0xE400FFE4u;

TEST(psPvrtc, LevelSizes)
{
    // A block takes 8 bytes and covers 4 x 4 texels at 4 bpp or 8 x 4 at 2 bpp, and a level has at
    // least 2 x 2 blocks. So 1 x 1 still needs 32 bytes, and 64 x 2 at 4 bpp is 16 x 2 blocks or
    // 256 bytes. Types outside 1 to 4 give 0.
    const struct {
        uint32_t width, height;
        int type;
        uint64_t bytes;
    } cases[] = {
        {256, 256, 4, 32768},
        {256, 256, 3, 32768},
        {8, 8, 1, 32},
        {8, 8, 2, 32},
        {1, 1, 3, 32},
        {32, 32, 2, 256},
        {128, 64, 3, 4096},
        {16, 4, 1, 32},
        {64, 2, 4, 256},
        {256, 256, 0, 0},
        {256, 256, 5, 0},
        {256, 256, -1, 0},
        {16384, 16384, 4, 134217728},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes, ps_getPvrtcSize(c.width, c.height, c.type))
            << c.width << "x" << c.height << " type " << c.type;
}

TEST(psPvrtc, HeadersAreReadOrRefused)
{
    // 16 x 16 at 4 bpp is 16 blocks, exactly the 128 bytes supplied, so a change to a single field
    // is enough to make the file wrong.
    const Bytes good = makePvr(16, 16, 0, 0x19, false, 128);
    Bytes magic = good;
    magic[47] = '?';
    struct Case {
        const char* what;
        Bytes file;
        const char* message;  // null when the file loads
        int width = 0, height = 0, type = 0, bpp = 0;
        size_t length = 0;
    };
    // Data must cover all the levels: 128 x 64 with three more takes 4096 + 1024 + 256 + 64 = 5440
    // bytes. One extra level on the 16 x 16 file asks for 128 + 32 bytes and runs past the end.
    const Case cases[] = {
        {"4 bpp 128 x 64, 3 mip levels", makePvr(128, 64, 3, 0x19, false, 5440), nullptr, 128, 64, 3, 24, 5440},
        {"2 bpp 32 x 32 with alpha", makePvr(32, 32, 0, 0x18, true, 256), nullptr, 32, 32, 2, 32, 256},
        {"4 bpp 8 x 8 with alpha", makePvr(8, 8, 0, 0x19, true, 32), nullptr, 8, 8, 4, 32, 32},
        {"2 bpp 4 x 2 padded to 16 x 8", makePvr(4, 2, 0, 0x18, false, 32), nullptr, 4, 2, 1, 24, 32},
        {"data after a longer header", withU32(pvrFile(16, 16, 0, 0x19, false, Bytes(4 + 128, 9)), 0, 56), nullptr, 16,
            16, 3, 24, 128},
        {"shorter than its header", Bytes(good.begin(), good.begin() + 51), "bad image header"},
        {"magic PVR?", magic, "bad image header"},
        {"plain pixel format", withU32(good, 16, 0x8012), "unknown image type"},
        {"PVRTC 2 format code", withU32(good, 16, 0x8024), "unknown image type"},
        {"header size 0: data over the header", withU32(good, 0, 0), "bad image header"},
        {"header size 51", withU32(good, 0, 51), "bad image header"},
        {"header size past the end", withU32(good, 0, 0xFFFFFFF0u), "unexpected end-of-file"},
        {"32 mip levels", withU32(good, 12, 32), "bad image header"},
        {"2^32 - 1 mip levels", withU32(good, 12, 0xFFFFFFFFu), "bad image header"},
        {"zero wide", withU32(good, 8, 0), "bad image header"},
        {"zero high", withU32(good, 4, 0), "bad image header"},
        {"2^31 wide", withU32(good, 8, 0x80000000u), "bad image header"},
        {"32768 high", withU32(good, 4, 32768), "bad image header"},
        {"24 wide: no block order", withU32(good, 8, 24), "bad image header"},
        {"one mip level more than the data", withU32(good, 12, 1), "unexpected end-of-file"},
        {"one byte short", Bytes(good.begin(), good.end() - 1), "unexpected end-of-file"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        log.clear();
        gfxImagePart image;
        // The record starts with odd values and a 7-byte buffer, so a refused file that touched
        // any of them would be noticed.
        image.width = 3;
        image.height = 5;
        image.bitsPerPixel = 8;
        image.flags = gfxImagePart::FLAG_GRAYSCALE;
        unsigned char* kept = image.pixels.reserve(7);
        const int result = ps_loadPvrImage(&image, c.file.data(), c.file.size());
        if (!c.message) {
            ASSERT_EQ(1, result) << c.what << "\n" << log.plain;
            EXPECT_EQ(c.width, image.width) << c.what;
            EXPECT_EQ(c.height, image.height) << c.what;
            EXPECT_EQ(c.type, image.compressedFormat) << c.what;
            EXPECT_EQ(c.bpp, image.bitsPerPixel) << c.what;
            EXPECT_EQ(0, image.flags & gfxImagePart::FLAG_GRAYSCALE) << c.what;
            ASSERT_GE(image.pixels.capacity(), c.length) << c.what;
            // The data is the tail of the file, which also holds when the header is longer than 52
            // bytes. For the mip case the tail includes the smaller levels, so these are kept too.
            EXPECT_EQ(Bytes(c.file.end() - c.length, c.file.end()),
                Bytes(image.pixels.data(), image.pixels.data() + c.length))
                << c.what;
            // Accepted files stop here; the checks below are for refused ones, which must leave
            // the record alone.
            continue;
        }
        EXPECT_EQ(0, result) << c.what;
        EXPECT_NE(std::string::npos, log.plain.find("gfxImage_loadFromMemory( PVR ): " + std::string(c.message)))
            << c.what << "\n"
            << log.plain;
        EXPECT_EQ(3, image.width) << c.what << ": the image is left as it was";
        EXPECT_EQ(5, image.height) << c.what;
        EXPECT_EQ(8, image.bitsPerPixel) << c.what;
        EXPECT_EQ(0, image.compressedFormat) << c.what;
        EXPECT_EQ(gfxImagePart::FLAG_GRAYSCALE, image.flags) << c.what;
        EXPECT_EQ(kept, image.pixels.data()) << c.what;
    }
}

TEST(psPvrtc, ASmallerReloadKeepsTheBuffer)
{
    // 32 x 32 needs 512 bytes and 16 x 16 needs 128. The capacity thus stays larger than the level
    // after the second load, and the size in use has to be worked out from the dimensions.
    const Bytes large = makePvr(32, 32, 0, 0x19, false, 512);
    const Bytes small = makePvr(16, 16, 0, 0x19, false, 128);
    gfxImagePart image;
    ASSERT_EQ(1, ps_loadPvrImage(&image, large.data(), large.size()));
    const unsigned char* buffer = image.pixels.data();
    ASSERT_EQ(1, ps_loadPvrImage(&image, small.data(), small.size()));
    EXPECT_EQ(buffer, image.pixels.data());
    EXPECT_EQ(512u, image.pixels.capacity());
    EXPECT_EQ(16, image.width);
}

// Four identical blocks, so each texel depends only on its place in its
// block; the expected texels were worked out by hand from the block.
TEST(psPvrtc, BlocksDecodeToTheirColours)
{
    // Each case gives its expected colour as a function of the place within one block, so the loop
    // below can compare the whole image with a single small table.
    typedef std::function<Bytes(int x, int y)> Texel;  // x, y within the block
    auto byCode = [](const std::vector<Bytes>& colours) {
        // Matches CODES_DIAGONAL, where texel (x, y) has code (x + y) % 4: the four colours are
        // listed by code.
        return Texel([colours](int x, int y) { return colours[(x + y) % 4]; });
    };
    auto grays = [](const std::vector<Bytes>& rows) {
        // Colours A and B are black and white in these cases, so one gray value repeated three
        // times is the texel.
        return Texel([rows](int x, int y) { return Bytes(3, rows[y][x]); });
    };
    struct Case {
        const char* what;
        int type;
        Block block;
        Texel expected;
    };
    // Blending truncates: code 1 between red and blue gives red 255 * 5 / 8 = 159 and blue 255 * 3
    // / 8 = 95. Averaged 2 bpp weights are rounded first: texel (1, 0) of the four-way case has
    // neighbours 0, 3, 0 and 8, (11 + 2) / 4 = 3, which again gives 95.
    const Case cases[] = {
        // Weights of colour B in eighths: 0, 3, 5, 8.
        {"4 bpp standard", 4, {CODES_DIAGONAL, RED_A_BLUE_B},
            byCode({{255, 0, 0, 255}, {159, 0, 95, 255}, {95, 0, 159, 255}, {0, 0, 255, 255}})},
        // 0, 4, 4 with alpha 0, 8.
        {"4 bpp punch-through", 4, {CODES_DIAGONAL, RED_A_BLUE_B | 1},
            byCode({{255, 0, 0, 255}, {127, 0, 127, 255}, {127, 0, 127, 0}, {0, 0, 255, 255}})},
        {"4 bpp punch-through without alpha", 3, {CODES_DIAGONAL, RED_A_BLUE_B | 1},
            byCode({{255, 0, 0}, {127, 0, 127}, {127, 0, 127}, {0, 0, 255}})},
        // A: 31, 2, 22, 6 of 31 / 15 gives 255, 16, 181, 102; B: 0, 31, 17, 14 gives 0, 255, 140, 238.
        {"4 bpp translucent", 4, {CODES_DIAGONAL, TRANSLUCENT},
            byCode({{255, 16, 181, 102}, {159, 105, 165, 153}, {95, 165, 155, 187}, {0, 255, 140, 238}})},
        {"2 bpp one bit a texel", 1, {0x0F0F00FFu, BLACK_A_WHITE_B},
            grays({{255, 255, 255, 255, 255, 255, 255, 255}, {0, 0, 0, 0, 0, 0, 0, 0}, {255, 255, 255, 255, 0, 0, 0, 0},
                {255, 255, 255, 255, 0, 0, 0, 0}})},
        // The unstored texels average their four neighbours, across blocks.
        {"2 bpp averaging four", 1, {CODES_CHECKERBOARD, BLACK_A_WHITE_B | 1},
            grays({{0, 95, 95, 159, 159, 223, 255, 191}, {127, 255, 159, 255, 159, 255, 191, 255},
                {0, 63, 0, 95, 0, 95, 0, 127}, {63, 0, 63, 95, 95, 159, 159, 255}})},
        // Bit 0 set, the centre texel's bit 20 clear: left and right. Both
        // flag bits take their texel's high bit: codes 0 and (bit 21) 3.
        {"2 bpp averaging across", 1, {CODES_CHECKERBOARD | 1 | 1u << 21, BLACK_A_WHITE_B | 1},
            grays({{0, 63, 95, 127, 159, 223, 255, 127}, {255, 255, 255, 255, 255, 255, 255, 255},
                {0, 0, 0, 127, 255, 127, 0, 0}, {127, 0, 63, 95, 127, 159, 223, 255}})},
        // Bit 20 set: up and down; bit 21 makes the centre texel code 3.
        {"2 bpp averaging up and down", 1, {CODES_CHECKERBOARD | 1 | 3u << 20, BLACK_A_WHITE_B | 1},
            grays({{0, 127, 95, 191, 159, 223, 255, 255}, {0, 255, 63, 255, 223, 255, 127, 255},
                {0, 127, 0, 191, 255, 223, 0, 255}, {0, 0, 63, 95, 223, 159, 127, 255}})},
    };
    for (const Case& c : cases) {
        const bool twoBit = c.type <= 2;
        // Two blocks by two in either format, 16 x 8 or 8 x 8. That is the smallest level, and it
        // gives each block neighbours to wrap to.
        const int width = twoBit ? 16 : 8;
        const int height = 8;
        const int bytesPerPixel = (c.type == 2 || c.type == 4) ? 4 : 3;
        const Bytes out = decode(blockBytes(std::vector<Block>(4, c.block)), width, height, c.type);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(c.expected(x % (twoBit ? 8 : 4), y % 4), texel(out, width, height, bytesPerPixel, x, y))
                    << c.what << " at " << x << "," << y;
    }
}

// Blocks that differ: their order in memory, the bilinear blend of colours
// between block centres and the modulation neighbours, all wrapping at the
// texture's edges.
TEST(psPvrtc, NeighbouringBlocksBlendAndWrap)
{
    // 4 bpp 8 x 8, colour A's red 0, 16, 8, 31 for blocks (0,0), (0,1), (1,0),
    // (1,1) in twiddled order; B black, all codes 0.
    auto red = [](uint32_t r) { return Block {0, 0x80008000u | r << 10}; };
    // The list runs down before it runs across: the lowest bit of a block's index comes from y and
    // the next from x.
    const Bytes bilinear = blockBytes({red(0), red(16), red(8), red(31)});
    // 2 bpp 16 x 8: blocks (0,0) and (0,1) all colour B, (1,1) all colour A,
    // (1,0) averaging across.
    const Bytes mixed = blockBytes({{0xFFFFFFFFu, BLACK_A_WHITE_B}, {0xFFFFFFFFu, BLACK_A_WHITE_B},
        {CODES_CHECKERBOARD | 1, BLACK_A_WHITE_B | 1}, {0, BLACK_A_WHITE_B}});
    // 4 bpp 16 x 8 (4 x 2 blocks) or 8 x 16 (2 x 4): block i in memory
    // has red i + 1; at a block's centre red r gives (16r >> 6) + 8r. The
    // longer side's high bits come above the interleaved ones.
    std::vector<Block> ramp;
    // Distinct reds make a block's place in memory readable from its colour: block (2, 0) of the
    // wide image is fifth, so its red is 5 and its centre gives (80 >> 6) + 40 = 41.
    for (uint32_t r = 1; r <= 8; ++r)
        ramp.push_back(red(r));
    const Bytes oblong = blockBytes(ramp);
    // A block's centre is its texel (2, 2), and colours blend linearly between centres. Texel (3,
    // 2) is a quarter of the way from red 0 to red 8, so 2, and (32 >> 6) + 16 = 16. Texel (2, 7)
    // lies a quarter of the way from red 16 to the wrapped red 0, so 12, and (192 >> 6) + 96 = 99.
    const struct {
        const char* what;
        const Bytes* data;
        int type, width, height, x, y;
        Bytes expected;
    } cases[] = {
        {"wide: block (1,1) is fourth", &oblong, 3, 16, 8, 6, 6, {33, 0, 0}},
        {"wide: block (2,0) is fifth", &oblong, 3, 16, 8, 10, 2, {41, 0, 0}},
        {"wide: block (2,1) is sixth", &oblong, 3, 16, 8, 10, 6, {49, 0, 0}},
        {"wide: block (3,1) is last", &oblong, 3, 16, 8, 14, 6, {66, 0, 0}},
        {"tall: block (0,1) is second", &oblong, 3, 8, 16, 2, 6, {16, 0, 0}},
        {"tall: block (0,2) is fifth", &oblong, 3, 8, 16, 2, 10, {41, 0, 0}},
        {"tall: block (1,2) is seventh", &oblong, 3, 8, 16, 6, 10, {57, 0, 0}},
        {"tall: block (1,3) is last", &oblong, 3, 8, 16, 6, 14, {66, 0, 0}},
        {"block (0,0)'s centre", &bilinear, 3, 8, 8, 2, 2, {0, 0, 0}},
        {"block (1,0)'s centre", &bilinear, 3, 8, 8, 6, 2, {66, 0, 0}},
        {"a quarter towards (1,0)", &bilinear, 3, 8, 8, 3, 2, {16, 0, 0}},
        {"three quarters towards (1,1)", &bilinear, 3, 8, 8, 5, 5, {180, 0, 0}},
        {"right edge wraps to (0,0)", &bilinear, 3, 8, 8, 7, 2, {49, 0, 0}},
        {"bottom edge wraps to (0,0)", &bilinear, 3, 8, 8, 2, 7, {99, 0, 0}},
        {"corner between all four", &bilinear, 3, 8, 8, 0, 0, {113, 0, 0}},
        {"left edge wraps to (1,1)", &bilinear, 3, 8, 8, 1, 6, {162, 0, 0}},
        {"stored code 0", &mixed, 1, 16, 8, 8, 0, {0, 0, 0}},
        {"averaged within the block", &mixed, 1, 16, 8, 9, 0, {63, 63, 63}},
        {"averaged with the left block", &mixed, 1, 16, 8, 8, 3, {127, 127, 127}},
        {"right edge averages with block (0,0)", &mixed, 1, 16, 8, 15, 0, {255, 255, 255}},
        {"block (1,1)", &mixed, 1, 16, 8, 12, 6, {0, 0, 0}},
        {"block (0,1)", &mixed, 1, 16, 8, 3, 5, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        // Each case decodes the full image afresh and looks at one texel, which costs little at
        // these sizes and lets a failure name its rule.
        const Bytes out = decode(*c.data, c.width, c.height, c.type);
        EXPECT_EQ(c.expected, texel(out, c.width, c.height, 3, c.x, c.y)) << c.what;
    }
}

// Images below the smallest level are decoded from their padded data and
// only their own texels are written, into exactly sized buffers.
TEST(psPvrtc, SmallImagesAreTheCornerOfTheirPaddedLevel)
{
    // The four blocks differ in codes, colours and mode, so a decoder that picked the wrong block
    // or wrapped at the small image's edge would give other texels.
    Bytes fourBit = blockBytes({{CODES_DIAGONAL, TRANSLUCENT}, {0x12345678u, RED_A_BLUE_B | 1},
        {0x9ABCDEF0u, BLACK_A_WHITE_B}, {0x0F1E2D3Cu, TRANSLUCENT | 1}});
    Bytes twoBit = blockBytes({{CODES_CHECKERBOARD, BLACK_A_WHITE_B | 1}, {0x0F0F00FFu, TRANSLUCENT},
        {CODES_CHECKERBOARD | 1, RED_A_BLUE_B | 1}, {0x55AA55AAu, TRANSLUCENT | 1}});
    // The padded height is 8 in each case, two blocks, so just the width is listed: 8 at 4 bpp and
    // 16 at 2 bpp.
    const struct {
        const Bytes* data;
        int type, paddedWidth, width, height;
    } cases[] = {
        {&fourBit, 4, 8, 4, 4},
        {&fourBit, 4, 8, 1, 1},
        {&fourBit, 3, 8, 2, 8},
        {&fourBit, 4, 8, 8, 1},
        {&twoBit, 2, 16, 8, 8},
        {&twoBit, 1, 16, 4, 4},
        {&twoBit, 2, 16, 1, 2},
        {&twoBit, 1, 16, 16, 1},
    };
    for (const auto& c : cases) {
        const int bytesPerPixel = (c.type == 2 || c.type == 4) ? 4 : 3;
        // The same data is decoded twice, at the padded size and at the image's own. Blending near
        // the edges must still use the padded level's neighbours for the two to agree.
        const Bytes whole = decode(*c.data, c.paddedWidth, 8, c.type);
        const Bytes corner = decode(*c.data, c.width, c.height, c.type);
        ASSERT_EQ(size_t(c.width) * c.height * bytesPerPixel, corner.size());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(texel(whole, c.paddedWidth, 8, bytesPerPixel, x, y),
                    texel(corner, c.width, c.height, bytesPerPixel, x, y))
                    << c.width << "x" << c.height << " type " << c.type << " at " << x << "," << y;
    }
}

TEST(psPvrtc, DecodingRefusesWhatItCannotAddress)
{
    // 512 bytes are more than the 8 x 8 cases need, so those cases fail for their type or
    // dimensions and not for lack of data.
    const Bytes data(64 * 8, 0x5A);
    const struct {
        const char* what;
        size_t size;
        int width, height, type;
    } cases[] = {
        {"plain pixels", 512, 8, 8, 0},
        {"type 5", 512, 8, 8, 5},
        {"12 wide", 512, 12, 8, 3},
        {"8 x 24", 512, 8, 24, 4},
        {"zero wide", 512, 0, 8, 3},
        {"negative high", 512, 8, -8, 3},
        {"data one byte short", 31, 8, 8, 4},
        {"64 x 64 from 512 bytes", 512, 64, 64, 3},
        {"2 bpp 32 x 16 from 63 bytes", 63, 32, 8, 1},
    };
    for (const auto& c : cases) {
        Bytes out(64, 0xAA);
        EXPECT_EQ(0, ps_decodePvrtc(data.data(), c.size, c.width, c.height, c.type, out.data())) << c.what;
        // Validation has to come before the first write: a refused call leaves the caller's buffer
        // as it was.
        EXPECT_EQ(Bytes(64, 0xAA), out) << c.what << ": nothing written";
    }
}

TEST(psPvrtc, DecompressReplacesTheCompressedData)
{
    const Bytes data = blockBytes(std::vector<Block>(4, {CODES_DIAGONAL, RED_A_BLUE_B | 1}));
    // A mip level follows the top level; only the top level is decoded.
    Bytes levels = data;
    levels.insert(levels.end(), data.begin(), data.end());
    // An 8 x 8 level is 32 bytes and its 4 x 4 mip level is padded to 32 as well, so the file
    // carries the same 32 bytes twice.
    const Bytes file = pvrFile(8, 8, 1, 0x19, true, levels);
    auto loaderBlocks = [] {
        const MemoryHeapCounters c = memoryManager()->counters(MEM_GFX3D_IMAGE_LOADER);
        // Allocations minus frees is the number of blocks alive now, which shows a leaked or
        // doubly held buffer whatever its size.
        return c.allocCount - c.freeCount;
    };
    const int blocksBefore = loaderBlocks();
    {
        gfxImagePart image;
        ASSERT_EQ(1, ps_loadPvrImage(&image, file.data(), file.size()));
        // Set after loading, because the loader clears this flag itself; decompression has to
        // clear it again.
        image.flags = gfxImagePart::FLAG_GRAYSCALE;
        ASSERT_EQ(1, ps_decompressPvrtc(&image));
        EXPECT_EQ(0, image.compressedFormat);
        EXPECT_EQ(32, image.bitsPerPixel);
        // 8 texels of 4 bytes make a 32-byte row, and 8 rows make the 256 bytes checked below.
        EXPECT_EQ(32, image.pitch);
        EXPECT_EQ(0, image.flags);
        ASSERT_EQ(256u, image.pixels.capacity());
        EXPECT_EQ(decode(data, 8, 8, 4), Bytes(image.pixels.data(), image.pixels.data() + 256));
        // One block is alive, the decoded pixels; the inner scope ends before the last count so
        // that this one is gone too.
        EXPECT_EQ(blocksBefore + 1, loaderBlocks()) << "the compressed data is freed";

        // Plain now: a second call changes nothing.
        const unsigned char* pixels = image.pixels.data();
        // The format was set to 0 by the first call, so the record no longer counts as compressed
        // and the result is 0.
        EXPECT_EQ(0, ps_decompressPvrtc(&image));
        EXPECT_EQ(pixels, image.pixels.data());
        EXPECT_EQ(32, image.bitsPerPixel);
    }

    // Records the loader could not have made are refused as they are.
    const struct {
        const char* what;
        int width, height;
        size_t capacity;
    } damaged[] = {
        {"12 x 8", 12, 8, 64},
        {"data shorter than the level", 16, 16, 64},
        {"0 x 8", 0, 8, 64},
        {"no data", 8, 8, 0},
        {"32768 wide", 32768, 8, 64},
    };
    for (const auto& c : damaged) {
        gfxImagePart image;
        image.width = c.width;
        image.height = c.height;
        image.bitsPerPixel = 24;
        image.compressedFormat = GFX_COMPRESSED_PVRTC_RGB_4BPP;
        // The last but one case skips the reserve and keeps an empty record, to cover a format set
        // without any data.
        if (c.capacity)
            memset(image.pixels.reserve(c.capacity), 0, c.capacity);
        const unsigned char* pixels = image.pixels.data();
        // A refused record keeps its format and its buffer, so the caller still owns the data it
        // passed in.
        EXPECT_EQ(0, ps_decompressPvrtc(&image)) << c.what;
        EXPECT_EQ(GFX_COMPRESSED_PVRTC_RGB_4BPP, image.compressedFormat) << c.what;
        EXPECT_EQ(pixels, image.pixels.data()) << c.what;
    }
    EXPECT_EQ(blocksBefore, loaderBlocks());
}

// The graphics layer reads PVR files with this codec and, for a variant the
// driver lacks, decodes them with this decoder on its own.
class psPvrTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingDriver::install();
        RecordingDriver::get().imageTextures = true;
        savedCaps = gfxGetPrefs().caps;
        gfxGetPrefs().caps.powerOfTwo = true;
        // With the red and blue swap off, written bytes can be compared in red-green-blue order.
        gfxGetPrefs().caps.rgbToBgr = false;
        // No variant is supported, which forces both files of the test through the software
        // decoder.
        for (bool& supported : gfxGetPrefs().caps.pvrtc)
            supported = false;
        // Read before the subsystem starts, for the comparison at the end of TearDown.
        imageBytes = memoryManager()->counters(MEM_GFX3D_IMAGE_LOADER).bytesInUse;
        ASSERT_EQ(1, File::initialize(0));
        ASSERT_EQ(1, gfx.initialize());
        ASSERT_EQ(1, control.createRenderer(nullptr, nullptr));
        manager = gfx.resourceManager();
    }
    void TearDown() override
    {
        // The renderer goes before the subsystem and the file layer goes last; the leak checks
        // follow once all three are down.
        control.destroyRenderer();
        gfx.shutdown();
        File::shutdown();
        gfxGetPrefs().caps = savedCaps;
        EXPECT_EQ(0, RecordingDriver::get().liveResources);
        EXPECT_EQ(imageBytes, memoryManager()->counters(MEM_GFX3D_IMAGE_LOADER).bytesInUse);
    }

    ImageDir dir;
    gfxSubsystem gfx;
    gfxRenderControl control;
    gfxResourceManager* manager = nullptr;
    gfxCaps savedCaps = {};
    size_t imageBytes = 0;
};

TEST_F(psPvrTextureTest, AnUnsupportedVariantIsDecodedThroughTheTextureHook)
{
    ASSERT_NE(nullptr, gfx.image()->findModule("pvr"));
    // Comparing the entry point makes sure that this loader, and not another one, is registered
    // under the name.
    EXPECT_EQ(&ps_loadPvrImage, gfx.image()->findModule("pvr")->loadEntry);

    const Bytes data = blockBytes(std::vector<Block>(4, {CODES_DIAGONAL, RED_A_BLUE_B | 1}));
    // The two files hold identical blocks and differ in the header's alpha field, which alone
    // decides the type and the texture format.
    const struct {
        const char* name;
        bool alpha;
        int format;
    } cases[] = {{"gem.pvr", true, GFX_TEXTURE_FORMAT_RGBA}, {"rock.pvr", false, GFX_TEXTURE_FORMAT_RGB}};
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        ASSERT_TRUE(writeFile(path, pvrFile(8, 8, 0, 0x19, c.alpha, data)));
        LogCapture log;
        const int32_t index = manager->acquireTexture(path.c_str(), 1, 0);
        ASSERT_NE(-1, index) << c.name << "\n" << log.plain;
        RecordingImageTexture* t = dynamic_cast<RecordingImageTexture*>(manager->getResource(index));
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(c.format, t->desc().format) << c.name;
        // The mipmap flag is 0, so level 0 is the single write.
        ASSERT_EQ(1u, t->writes.size()) << c.name;
        // Level 0 as written, the file's last row first; punch-through
        // texels are clear only with alpha.
        const int bytesPerPixel = c.alpha ? 4 : 3;
        const Bytes& written = t->writes[0].pixels;
        // 8 x 8 is already a power of two, so nothing is grown: 256 bytes with alpha and 192
        // without.
        ASSERT_EQ(8u * 8 * bytesPerPixel, written.size()) << c.name;
        const std::vector<Bytes> byCode = {{255, 0, 0, 255}, {127, 0, 127, 255}, {127, 0, 127, 0}, {0, 0, 255, 255}};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const Bytes& code = byCode[(x + y) % 4];
                // Without alpha the fourth byte is cut off, so code 2 becomes the same 127, 0, 127
                // as code 1 and the punch-through cannot be seen.
                const Bytes expected(code.begin(), code.begin() + bytesPerPixel);
                ASSERT_EQ(expected, texel(written, 8, 8, bytesPerPixel, x, y)) << c.name << " at " << x << "," << y;
            }
        // A fallback that failed would leave this message in the log, so its absence is checked as
        // well as the pixels.
        EXPECT_EQ(std::string::npos, log.plain.find("Failed to convert")) << log.plain;
        manager->release(index);
    }
}

}  // namespace
