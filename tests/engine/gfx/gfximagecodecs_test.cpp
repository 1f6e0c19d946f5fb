/*
 * Runs the TGA, PNG, JPEG and PVR loaders over image files built in memory and compares what they
 * leave in a gfxImagePart. The loaders share one signature, so tables of cases call them through a
 * LoadEntry pointer, with the expected pixels or log message beside each file. A good file must
 * return 1 and fill in size, depth, pitch, flags and pixels. A truncated or damaged one must
 * return 0 and log an error. Expected pixels are in output order, top row first, while the file
 * bytes keep each format's own order.
 */
#include "engine/gfx/gfximagecodecs.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/gfx/gfximagedata.h"
#include "tests/engine/gfx/imagefixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

// Takes the part to fill, the file's bytes and their count; returns 1 on success and 0 on refusal.
typedef int (*LoadEntry)(gfxImagePart*, const unsigned char*, size_t);

// One good file and what its loader must make of it. bpp is the depth after decoding, which can
// differ from the file's: 16-bit TGA comes out as 24 or 32.
struct DecodeCase {
    const char* what;
    LoadEntry load;
    Bytes file;
    int width;
    int height;
    int bpp;
    bool gray;
    Bytes pixels;  // top row first, rows packed
    // Largest difference allowed in a byte: 0 for the lossless formats, 1 or 3 for JPEG.
    int tolerance;
};

// Builds a TGA file from the fields the cases vary; the others keep the defaults of Tga. Type 2 is
// true colour, 3 is grayscale, and 10 and 11 are their run-length forms. In the descriptor the low
// four bits count the alpha bits, so 0x28 means top row first with 8 bits of alpha.
Bytes tga(int type, int w, int h, int depth, int descriptor, const Bytes& data, const Bytes& id = Bytes())
{
    Tga t;
    t.type = type;
    t.width = w;
    t.height = h;
    t.depth = depth;
    t.descriptor = descriptor;
    t.data = data;
    t.id = id;
    return t.bytes();
}

Bytes repeat(const Bytes& pixel, int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

std::vector<DecodeCase> decodeCases()
{
    std::vector<DecodeCase> cases;
    const Bytes rgb2x2 = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const Bytes rgba2x1 = {1, 2, 3, 4, 250, 251, 252, 253};
    // TGA: file rows bottom row first unless descriptor bit 5; pixels blue-green-red.
    cases.push_back({"tga 24-bit bottom-up", gfxImage_loadTga,
        tga(2, 2, 2, 24, 0, {90, 80, 70, 120, 110, 100, 30, 20, 10, 60, 50, 40}), 2, 2, 24, false, rgb2x2, 0});
    cases.push_back({"tga 32-bit top-down with image id", gfxImage_loadTga,
        tga(2, 2, 1, 32, 0x28, {3, 2, 1, 4, 252, 251, 250, 253}, {'i', 'd', '!'}), 2, 1, 32, false, rgba2x1, 0});
    cases.push_back(
        {"tga grayscale", gfxImage_loadTga, tga(3, 3, 1, 8, 0x20, {0, 128, 255}), 3, 1, 8, true, {0, 128, 255}, 0});
    // Pixels are little-endian 5-5-5: 0xFF 0x7F is 0x7FFF, white, and 0x00 0x7C is 0x7C00, red.
    // Channels widen by a plain shift of 3, so 31 becomes 248 and not 255. The single alpha bit is
    // dropped.
    cases.push_back({"tga 16-bit one alpha bit gives 24-bit", gfxImage_loadTga,
        tga(2, 3, 1, 16, 0x21, {0xFF, 0x7F, 0x00, 0x7C, 0x1F, 0x00}), 3, 1, 24, false,
        {248, 248, 248, 248, 0, 0, 0, 0, 248}, 0});
    // 0x40 0xF8 reads as 0xF840: alpha 15, red 8, green 4, blue 0. Each nibble moves to the top of
    // its byte, so full alpha gives 0xF0, not 255.
    cases.push_back({"tga 16-bit 4-4-4-4", gfxImage_loadTga, tga(2, 1, 1, 16, 0x24, {0x40, 0xF8}), 1, 1, 32, false,
        {0x80, 0x40, 0x00, 0xF0}, 0});
    cases.push_back({"tga 16-bit without alpha bits is opaque", gfxImage_loadTga, tga(2, 1, 1, 16, 0x20, {0x1F, 0x00}),
        1, 1, 32, false, {0, 0, 248, 255}, 0});
    // A packet header with bit 7 set repeats the pixel after it; otherwise raw pixels follow. The
    // low seven bits hold the count less one: 0x81 gives two copies of 1, 2, 3, 0x00 one raw pixel
    // that completes the top row, and 0x02 three raw pixels for the second row.
    cases.push_back({"tga run-length 24-bit, rows wrap", gfxImage_loadTga,
        tga(10, 3, 2, 24, 0x20, {0x81, 3, 2, 1, 0x00, 6, 5, 4, 0x02, 9, 8, 7, 12, 11, 10, 15, 14, 13}), 3, 2, 24, false,
        {1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0});
    // 0x01 supplies 7 and 9 for the bottom row, stored first. 0x84 then asks for five copies of 5
    // with two pixels left: the surplus must be dropped, the load must succeed, and the 5s belong
    // on top.
    cases.push_back({"tga run-length gray, bottom-up, packet past the last pixel", gfxImage_loadTga,
        tga(11, 2, 2, 8, 0, {0x01, 7, 9, 0x84, 5}), 2, 2, 8, true, {5, 5, 7, 9}, 0});

    // PNG: pixels as stored, no transforms.
    cases.push_back(
        {"png rgb", gfxImage_loadPng, makePng(2, 2, PNG_COLOR_TYPE_RGB, 8, rgb2x2), 2, 2, 24, false, rgb2x2, 0});
    cases.push_back(
        {"png rgba", gfxImage_loadPng, makePng(2, 1, PNG_COLOR_TYPE_RGBA, 8, rgba2x1), 2, 1, 32, false, rgba2x1, 0});
    cases.push_back({"png gray", gfxImage_loadPng, makePng(3, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255}), 3, 1, 8, true,
        {0, 128, 255}, 0});
    // The last bytes are the palette. The part receives the indices 2, 0, 1 rather than colours,
    // and a clear gray flag is what tells this 8-bit result from the gray one.
    cases.push_back({"png palette keeps indices", gfxImage_loadPng,
        makePng(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {2, 0, 1}, false, {255, 0, 0, 0, 255, 0, 0, 0, 255}), 3, 1, 8, false,
        {2, 0, 1}, 0});
    Bytes ramp;
    for (int i = 0; i < 5 * 5 * 3; ++i)
        ramp.push_back(static_cast<unsigned char>(i * 3));
    cases.push_back({"png interlaced", gfxImage_loadPng, makePng(5, 5, PNG_COLOR_TYPE_RGB, 8, ramp, true), 5, 5, 24,
        false, ramp, 0});

    // JPEG is lossy: flat 8x8 blocks of one chroma come back within a step
    // or two (chroma is subsampled, so only brightness changes between them).
    Bytes halves;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // The two colours differ by 40 in each channel, which changes brightness but leaves
            // chroma equal.
            const Bytes left = {220, 60, 40}, right = {180, 20, 0};
            const Bytes& p = x < 8 ? left : right;
            halves.insert(halves.end(), p.begin(), p.end());
        }
    cases.push_back({"jpg rgb", gfxImage_loadJpg, makeJpeg(16, 8, 3, halves), 16, 8, 24, false, halves, 3});
    cases.push_back(
        {"jpg gray", gfxImage_loadJpg, makeJpeg(8, 8, 1, repeat({100}, 64)), 8, 8, 8, true, repeat({100}, 64), 1});
    return cases;
}

TEST(gfxImageCodecs, DecodeToExactPixels)
{
    LogCapture log;
    for (const DecodeCase& c : decodeCases()) {
        gfxImagePart part;
        part.flags = c.gray ? 0 : gfxImagePart::FLAG_GRAYSCALE;  // the decoder must set or clear it
        ASSERT_EQ(1, c.load(&part, c.file.data(), c.file.size())) << c.what << "\n" << log.plain;
        EXPECT_EQ(c.width, part.width) << c.what;
        EXPECT_EQ(c.height, part.height) << c.what;
        EXPECT_EQ(c.bpp, part.bitsPerPixel) << c.what;
        EXPECT_EQ(c.width * c.bpp / 8, part.pitch) << c.what;
        EXPECT_EQ(c.gray, (part.flags & gfxImagePart::FLAG_GRAYSCALE) != 0) << c.what;
        EXPECT_EQ(0, part.compressedFormat) << c.what;
        const Bytes got = partPixels(part);
        ASSERT_EQ(c.pixels.size(), got.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_LE(std::abs(int(got[i]) - int(c.pixels[i])), c.tolerance) << c.what << " byte " << i;
    }
    // Good files must log nothing, the run-length packet that overshoots included.
    EXPECT_EQ("", log.plain);
}

// A palette entry is stored at three times its index, so a map that starts at index 2 leaves a gap
// at the front instead of moving down. Its two entries fill bytes 6 to 11, hence the capacity of
// 12, and the pixels need no adjustment.
TEST(gfxImageCodecs, TgaColourMapIsStoredAtItsIndicesInRgbOrder)
{
    Tga t;
    t.type = 1;
    t.width = 2;
    t.depth = 8;
    t.descriptor = 0x20;
    t.mapFirst = 2;
    t.mapLength = 2;
    t.mapBits = 24;
    t.map = {3, 2, 1, 6, 5, 4};
    t.data = {2, 3};
    const Bytes file = t.bytes();
    gfxImagePart part;
    ASSERT_EQ(1, gfxImage_loadTga(&part, file.data(), file.size()));
    EXPECT_EQ(8, part.bitsPerPixel);
    EXPECT_EQ((Bytes {2, 3}), partPixels(part));
    ASSERT_GE(part.colourMap.capacity(), 12u);
    EXPECT_EQ((Bytes {1, 2, 3, 4, 5, 6}), Bytes(part.colourMap.data() + 6, part.colourMap.data() + 12));

    // The same part is loaded again, so the new entry must replace the old one at byte 6. The load
    // succeeds although a pixel holds index 3, which this shorter map does not define.
    t.mapBits = 16;
    t.mapLength = 1;
    t.map = {0x1F, 0x7C};  // 0x7C1F: red 31, green 0, blue 31
    const Bytes map16 = t.bytes();
    ASSERT_EQ(1, gfxImage_loadTga(&part, map16.data(), map16.size()));
    EXPECT_EQ((Bytes {248, 0, 248}), Bytes(part.colourMap.data() + 6, part.colourMap.data() + 9));
}

TEST(gfxImageCodecs, PngOfUnderEightBitsSizesRowsByRowBytes)
{
    // 3 x 2 one-bit gray: one byte a row, more than width x height / 8 bytes.
    const Bytes file = makePng(3, 2, PNG_COLOR_TYPE_GRAY, 1, {0xA0, 0x40});
    gfxImagePart part;
    ASSERT_EQ(1, gfxImage_loadPng(&part, file.data(), file.size()));
    EXPECT_EQ(1, part.bitsPerPixel);
    EXPECT_EQ(1, part.pitch);
    ASSERT_GE(part.pixels.capacity(), 2u);
    // 0xA0 begins with the bits 101 and 0x40 with 010: each row stays packed in the high bits of
    // its byte and is not widened to a byte per pixel.
    EXPECT_EQ(0xA0, part.pixels.data()[0]);
    EXPECT_EQ(0x40, part.pixels.data()[1]);
}

// PVRTC data stays compressed: the loader copies the blocks and records a format. The mipmaps
// field counts levels besides the base, and bitsPerPixel becomes 24 or 32 according to alpha, not
// the stored 2 or 4.
TEST(gfxImageCodecs, PvrCopiesEveryLevel)
{
    struct PvrCase {
        const char* what;
        uint32_t width, height, mipmaps;
        int format;
        bool alpha;
        // Bytes of all levels together. A level takes at least 8 x 8 pixels at 4 bits or 16 x 8 at
        // 2 bits, both 32 bytes, so 1 x 1 with one mip level needs 32 + 32 = 64.
        size_t length;
        int expectFormat, expectBpp;
    };
    const PvrCase cases[] = {
        {"4 bpp 128x64, 3 mip levels", 128, 64, 3, 0x19, false, 4096 + 1024 + 256 + 64, 3, 24},
        {"2 bpp 32x32 with alpha", 32, 32, 0, 0x18, true, 256, 2, 32},
        {"2 bpp 8x8 pads to 16x8", 8, 8, 0, 0x18, false, 32, 1, 24},
        {"4 bpp 1x1 with alpha, one mip level", 1, 1, 1, 0x19, true, 64, 4, 32},
    };
    for (const PvrCase& c : cases) {
        const Bytes file = makePvr(c.width, c.height, c.mipmaps, c.format, c.alpha, c.length);
        gfxImagePart part;
        ASSERT_EQ(1, gfxImage_loadPvr(&part, file.data(), file.size())) << c.what;
        EXPECT_EQ(int(c.width), part.width) << c.what;
        EXPECT_EQ(int(c.height), part.height) << c.what;
        EXPECT_EQ(c.expectFormat, part.compressedFormat) << c.what;
        EXPECT_EQ(c.expectBpp, part.bitsPerPixel) << c.what;
        ASSERT_GE(part.pixels.capacity(), c.length) << c.what;
        EXPECT_EQ(Bytes(file.begin() + 52, file.end()), Bytes(part.pixels.data(), part.pixels.data() + c.length))
            << c.what;
    }
    EXPECT_EQ(32768u, gfxImage_pvrtcLevelSize(256, 256, 4));
    EXPECT_EQ(0u, gfxImage_pvrtcLevelSize(256, 256, 0));
}

// Every proper prefix of a good file is refused, and so is every damage
// below; each refusal is logged and nothing is read out of bounds.
TEST(gfxImageCodecs, TruncatedFilesAreRefused)
{
    struct Good {
        const char* what;
        LoadEntry load;
        Bytes file;
    };
    Bytes gradient;
    for (int i = 0; i < 24 * 16 * 3; ++i)
        gradient.push_back(static_cast<unsigned char>(i * 5 + (i / 48) * 3));
    const Good goods[] = {
        {"tga raw", gfxImage_loadTga, tga(2, 3, 2, 24, 0, repeat({1, 2, 3}, 6), {'x'})},
        {"tga run-length", gfxImage_loadTga,
            tga(10, 4, 2, 32, 0, {0x83, 1, 2, 3, 4, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
        {"png", gfxImage_loadPng, makePng(24, 16, PNG_COLOR_TYPE_RGB, 8, gradient)},
        {"jpg", gfxImage_loadJpg, makeJpeg(24, 16, 3, gradient)},
        {"pvr", gfxImage_loadPvr, makePvr(8, 8, 1, 0x19, false, 64)},
    };
    LogCapture log;
    for (const Good& g : goods) {
        gfxImagePart part;
        // The whole file must load first, or refusing its prefixes would prove nothing.
        ASSERT_EQ(1, g.load(&part, g.file.data(), g.file.size())) << g.what << "\n" << log.plain;
        // Runs from an empty buffer, whose data() may be null, up to a file that lacks only its
        // last byte.
        for (size_t cut = 0; cut < g.file.size(); ++cut) {
            // A copy of exactly the prefix, so any read past it is caught.
            Bytes prefix(g.file.begin(), g.file.begin() + cut);
            // Cleared for each cut so that an earlier error cannot stand in for this one.
            log.clear();
            EXPECT_EQ(0, g.load(&part, prefix.data(), prefix.size())) << g.what << " cut at " << cut;
            EXPECT_NE(std::string::npos, log.plain.find("[ Error ] gfxImage_loadFromMemory( "))
                << g.what << " cut at " << cut;
        }
    }
}

// Takes the buffer by value and returns a patched copy, low byte first, so one good file serves
// many cases and calls can nest. Both bytes must lie inside the buffer, as operator[] does not
// check.
Bytes withU16(Bytes b, size_t at, unsigned v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
    return b;
}

Bytes withByte(Bytes b, size_t at, unsigned char v)
{
    b[at] = v;
    return b;
}

Bytes withU32(Bytes b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
    return b;
}

// Matching the message shows that the file was refused for the damage done to it. Where a case
// gives only the prefix with the format name, the reason after it is left open.
TEST(gfxImageCodecs, DamagedFilesAreRefusedWithTheirReason)
{
    // 18 header bytes and 12 of pixels. The patches below rely on the header offsets: 0 id length,
    // 2 type, 12 width, 14 height, 16 depth.
    const Bytes tgaGood = tga(2, 2, 2, 24, 0, repeat({1, 2, 3}, 4));
    Tga grayMap;
    grayMap.type = 3;
    grayMap.depth = 8;
    grayMap.mapBits = 24;
    grayMap.mapLength = 1;
    grayMap.map = {1, 2, 3};
    grayMap.data = {9};
    Tga badMap = grayMap;
    // Type 1 makes the colour map legitimate, which leaves its 8-bit entries as the thing to
    // refuse.
    badMap.type = 1;
    badMap.mapBits = 8;
    badMap.map = {1};

    // Will claim 16384 x 16384 while holding data for 4 x 4. That size is within the loader's
    // limit, so the comparison with the file's data has to stop it; pngWide goes over the limit
    // itself.
    Bytes pngHuge = makePng(4, 4, PNG_COLOR_TYPE_RGB, 8, Bytes(48, 7));
    // IHDR starts at 8: length, "IHDR", width, height (big-endian).
    pngHuge[16] = 0;
    pngHuge[17] = 0;
    pngHuge[18] = 0x40;
    pngHuge[19] = 0x00;  // 16384 wide
    pngHuge[20] = 0;
    pngHuge[21] = 0;
    pngHuge[22] = 0x40;
    pngHuge[23] = 0x00;  // 16384 high
    // The header's checksum must match again, or the file would be refused for its CRC and the
    // size checks would go untested.
    fixPngCrc(pngHuge, 8);
    Bytes pngWide = pngHuge;
    pngWide[18] = 0x4E;
    pngWide[19] = 0x20;  // 20000
    fixPngCrc(pngWide, 8);
    Bytes pngBadCrc = makePng(4, 4, PNG_COLOR_TYPE_RGB, 8, Bytes(48, 7));
    pngBadCrc[45] ^= 0x55;  // inside the image data

    Bytes jpgHuge = makeJpeg(8, 8, 3, Bytes(192, 90));
    // The bound keeps i + 8 inside the file. After the two marker bytes come two of length and one
    // of precision, which puts the height at i + 5 and the width at i + 7.
    for (size_t i = 0; i + 8 < jpgHuge.size(); ++i)
        if (jpgHuge[i] == 0xFF && jpgHuge[i + 1] == 0xC0) {  // start of frame: height, width big-endian
            jpgHuge[i + 5] = 0xEA;
            jpgHuge[i + 6] = 0x60;
            jpgHuge[i + 7] = 0xEA;
            jpgHuge[i + 8] = 0x60;  // 60000 x 60000
            break;
        }
    Bytes jpgNoMarker = makeJpeg(8, 8, 1, Bytes(64, 10));
    jpgNoMarker[0] = 0x00;

    // 16 x 16 at 4 bits per pixel is exactly 128 bytes. Header offset 0 holds the data offset, 4
    // the height, 8 the width, 12 the mip levels and 16 the format; widening to 64 asks for 512
    // bytes and so runs past the end.
    const Bytes pvrGood = makePvr(16, 16, 0, 0x19, false, 128);
    Bytes pvrMagic = pvrGood;
    pvrMagic[47] = '?';

    struct Damaged {
        const char* what;
        LoadEntry load;
        Bytes file;
        const char* message;
    };
    const Damaged cases[] = {
        {"tga shorter than its header", gfxImage_loadTga, Bytes(17, 0), "bad image header"},
        {"tga id past the end", gfxImage_loadTga, withByte(Bytes(tgaGood.begin(), tgaGood.begin() + 20), 0, 9),
            "unexpected end-of-file"},
        {"tga without image data", gfxImage_loadTga, withByte(tgaGood, 2, 0), "image contains no data"},
        {"tga gray with a colour map", gfxImage_loadTga, grayMap.bytes(), "found colormap for a grayscale image"},
        {"tga 8-bit map entries", gfxImage_loadTga, badMap.bytes(), "unsupported colormap entry size"},
        {"tga 40-bit pixels", gfxImage_loadTga, withByte(tgaGood, 16, 40), "unknown image type"},
        {"tga type 7", gfxImage_loadTga, withByte(tgaGood, 2, 7), "unknown image type"},
        {"tga zero width", gfxImage_loadTga, withU16(tgaGood, 12, 0), "image has size 0 width or height (or both)"},
        {"tga 65535 x 65535 in 30 bytes", gfxImage_loadTga, withU16(withU16(tgaGood, 12, 65535), 14, 65535),
            "unexpected end-of-file"},
        {"tga run-length 65535 x 65535", gfxImage_loadTga,
            withByte(withU16(withU16(tgaGood, 12, 65535), 14, 65535), 2, 10), "unexpected end-of-file"},
        {"png 16384 x 16384 from 4 x 4 data", gfxImage_loadPng, pngHuge, "image data larger than the file holds"},
        {"png 20000 wide", gfxImage_loadPng, pngWide, "image too large"},
        {"png bad data crc", gfxImage_loadPng, pngBadCrc, "gfxImage_loadFromMemory( PNG ): "},
        {"png of garbage", gfxImage_loadPng, Bytes(64, 0x42), "gfxImage_loadFromMemory( PNG ): "},
        {"jpg 60000 x 60000", gfxImage_loadJpg, jpgHuge, "gfxImage_loadFromMemory( JPG ): "},
        {"jpg without start marker", gfxImage_loadJpg, jpgNoMarker, "gfxImage_loadFromMemory( JPG ): "},
        {"pvr magic PVR?", gfxImage_loadPvr, pvrMagic, "bad image header"},
        {"pvr plain pixel format", gfxImage_loadPvr, withByte(pvrGood, 16, 0x12), "unknown image type"},
        {"pvr 1000 mip levels", gfxImage_loadPvr, withU32(pvrGood, 12, 1000), "bad image header"},
        {"pvr 2^31 wide", gfxImage_loadPvr, withU32(pvrGood, 8, 0x80000000u), "bad image header"},
        {"pvr zero high", gfxImage_loadPvr, withU32(pvrGood, 4, 0), "bad image header"},
        {"pvr data offset past the end", gfxImage_loadPvr, withU32(pvrGood, 0, 0xFFFFFFF0u), "unexpected end-of-file"},
        {"pvr levels past the end", gfxImage_loadPvr, withU32(pvrGood, 8, 64), "unexpected end-of-file"},
    };
    LogCapture log;
    for (const Damaged& c : cases) {
        log.clear();
        gfxImagePart part;
        EXPECT_EQ(0, c.load(&part, c.file.data(), c.file.size())) << c.what;
        EXPECT_NE(std::string::npos, log.plain.find(c.message)) << c.what << "\n" << log.plain;
        EXPECT_NE(std::string::npos, log.plain.find("[ Error ] gfxImage_loadFromMemory( ")) << c.what;
    }
}

}  // namespace
