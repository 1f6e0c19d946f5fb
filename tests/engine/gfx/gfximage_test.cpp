/*
 * Checks the image registry, which chooses a codec module by file extension and decodes the file
 * into the colour or alpha part of a gfxImageData. The tests write small images into a directory
 * of their own, load them through the registry and read the captured log to see why a load was
 * refused. promoteToTexture then merges the two parts into pixel levels, and the jpg module can
 * also save a part.
 */
#include "engine/gfx/gfximage.h"

#include <gtest/gtest.h>

#include "engine/gfx/gfximagecodecs.h"
#include "engine/platform/file.h"
#include "tests/engine/gfx/imagefixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

class gfxImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(1, File::initialize(0));
        ASSERT_EQ(1, registry.initialize());
    }
    void TearDown() override { File::shutdown(); }

    // TGA stores a pixel as blue, green, red, so the arguments are swapped here and callers can
    // think in RGB.
    static Bytes tga1x1(unsigned char r, unsigned char g, unsigned char b)
    {
        Tga t;
        t.data = {b, g, r};
        return t.bytes();
    }

    ImageDir dir;
    gfxImage registry;
    LogCapture log;
};

TEST_F(gfxImageTest, RegistersFourModulesNewestFirst)
{
    struct Row {
        const char* extension;
        const char* module;
        bool saves;
    };
    // The mixed case checks that lookup ignores it. Only jpg can save, so saveEntry must be tested
    // for null before it is called.
    const Row rows[] = {
        {"tga", "img_tga", false}, {"JPG", "img_jpg", true}, {"png", "img_png", false}, {"Pvr", "img_pvr", false}};
    for (const Row& r : rows) {
        gfxImageCodecModule* m = registry.findModule(r.extension);
        ASSERT_NE(nullptr, m) << r.extension;
        EXPECT_STREQ(r.module, m->name());
        EXPECT_NE(nullptr, m->loadEntry);
        EXPECT_EQ(r.saves, m->saveEntry != nullptr) << r.extension;
    }
    EXPECT_EQ(nullptr, registry.findModule("bmp"));
    gfxImageCodecModule* jpg = registry.findModule("jpg");
    jpg->unload();
    // The module object is still readable after unload; only its entry points are gone.
    EXPECT_EQ(nullptr, jpg->loadEntry);
    EXPECT_EQ(nullptr, jpg->saveEntry);
}

TEST_F(gfxImageTest, BareNameTriesPvrPngJpgTgaInThatOrder)
{
    ASSERT_TRUE(writeFile(dir / "art.tga", tga1x1(1, 2, 3)));
    ASSERT_TRUE(writeFile(dir / "art.jpg", makeJpeg(8, 8, 1, Bytes(64, 50))));
    ASSERT_TRUE(writeFile(dir / "art.png", makePng(1, 1, PNG_COLOR_TYPE_RGB, 8, {4, 5, 6})));
    ASSERT_TRUE(writeFile(dir / "art.pvr", makePvr(8, 8, 0, 0x19, false, 32)));
    const std::string base = dir / "art";
    const char* order[] = {"pvr", "png", "jpg", "tga"};
    // All four files exist at first. Each round deletes the file it has just loaded, so the next
    // has to fall through one step further: without art.pvr, the second round finds art.png.
    for (const char* extension : order) {
        gfxImageData image;
        log.clear();
        ASSERT_EQ(1, registry.loadImage(&image, base.c_str())) << extension << "\n" << log.plain;
        const std::string expected = base + "." + extension;
        EXPECT_STREQ(expected.c_str(), image.colour.name);
        // This compares pointers, not text: the image and its colour part share one name.
        EXPECT_EQ(image.colour.name, image.name);
        EXPECT_EQ(nullptr, image.alpha.name);
        // Each earlier extension was missing and logged as such.
        std::remove(expected.c_str());
    }
    // With no file left the load fails, and the log has to name each path that was tried.
    gfxImageData image;
    log.clear();
    EXPECT_EQ(0, registry.loadImage(&image, base.c_str()));
    for (const char* extension : order)
        EXPECT_NE(std::string::npos,
            log.plain.find("[ Error ] gfxImage::_loadRawImage( " + base + "." + extension + " ): File not found"))
            << extension;
}

TEST_F(gfxImageTest, NamedFileLoadsByItsExtensionIgnoringCase)
{
    const std::string path = dir / "Shot.PnG";
    ASSERT_TRUE(writeFile(path, makePng(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6})));
    gfxImageData image;
    ASSERT_EQ(1, registry.loadImage(&image, path.c_str()));
    EXPECT_EQ((Bytes {1, 2, 3, 4, 5, 6}), partPixels(image.colour));
    // Capacity is checked because a container that was merely cleared would have size 0 and still
    // hold its memory.
    EXPECT_EQ(0u, image.fileBytes.capacity()) << "the file bytes are freed after decoding";

    struct Refused {
        const char* what;
        std::string path;
        Bytes bytes;
        const char* message;
    };
    // The extension alone selects the codec. PNG data named .tga therefore goes to the TGA
    // decoder, which has to reject it.
    const Refused refused[] = {
        {"unknown extension", dir / "a.bmp", {1, 2, 3}, nullptr},
        {"png bytes under tga", dir / "b.tga", makePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {1}), "( TGA ): "},
        {"empty file", dir / "c.png", {}, "gfxImage::_loadRawImage( "},
        {"missing file", dir / "d.png", {}, "): File not found"},
    };
    for (const Refused& r : refused) {
        // The std::string makes this a comparison of text; two plain literals would be compared by
        // address.
        if (r.what != std::string("missing file")) {
            ASSERT_TRUE(writeFile(r.path, r.bytes));
        }
        log.clear();
        EXPECT_EQ(0, registry.loadImage(&image, r.path.c_str())) << r.what;
        if (r.message) {
            EXPECT_NE(std::string::npos, log.plain.find(r.message)) << r.what << "\n" << log.plain;
        }
    }
}

TEST_F(gfxImageTest, AlphaLoadsBesideTheColourAndFailureMeansNoAlpha)
{
    const std::string colour = dir / "c.tga";
    const std::string alpha = dir / "c_a.png";
    ASSERT_TRUE(writeFile(colour, tga1x1(10, 20, 30)));
    ASSERT_TRUE(writeFile(alpha, makePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {77})));
    gfxImageData image;
    ASSERT_EQ(1, registry.loadImage(&image, colour.c_str()));
    // The name has no extension, so the same search applies as for colour. It finds c_a.png
    // although the colour came from a TGA file.
    ASSERT_EQ(1, registry.loadAlpha(&image, (dir / "c_a").c_str()));
    EXPECT_STREQ(alpha.c_str(), image.alpha.name);
    // Merging appends the grey value 77 as the fourth byte of the pixel.
    ASSERT_EQ(1, gfxImage::promoteToTexture(&image, 0, 0, 0));
    EXPECT_EQ((Bytes {10, 20, 30, 77}), Bytes(image.levels[0].data(), image.levels[0].data() + 4));

    // A failed load also clears the earlier alpha. The next promotion gives 24 bits per pixel
    // instead of silently reusing the 77.
    EXPECT_EQ(0, registry.loadAlpha(&image, (dir / "none").c_str()));
    EXPECT_EQ(nullptr, image.alpha.name);
    ASSERT_EQ(1, gfxImage::promoteToTexture(&image, 0, 0, 0));
    EXPECT_EQ(24, image.bitsPerPixel);
}

TEST_F(gfxImageTest, JpegSaveWritesWhatLoadReadsBack)
{
    Bytes rgb, rgbx, gray;
    // The first 64 pixels, four rows of 16, are dark and the rest are bright. The offsets of 30
    // and 60 stay the same so that only brightness changes, and the largest value, 150 + 60 = 210,
    // still fits a byte.
    for (int i = 0; i < 16 * 8; ++i) {
        // One chroma throughout: JPEG subsamples it.
        const unsigned char v = static_cast<unsigned char>(i < 64 ? 40 : 150);
        const unsigned char g = static_cast<unsigned char>(v + 30), b = static_cast<unsigned char>(v + 60);
        rgb.insert(rgb.end(), {v, g, b});
        rgbx.insert(rgbx.end(), {v, g, b, 7});
        gray.push_back(v);
    }
    struct SaveCase {
        const char* file;
        int bpp;
        const Bytes* pixels;
        int expectBpp;
        const Bytes* expect;
    };
    // The fourth byte of the 32-bit pixels is dropped on saving, so that file loads as 24 bits and
    // must match the plain RGB data.
    const SaveCase cases[] = {
        {"rgb.jpg", 24, &rgb, 24, &rgb},
        {"gray.jpg", 8, &gray, 8, &gray},
        {"rgbx.jpg", 32, &rgbx, 24, &rgb},
    };
    gfxImageCodecModule* jpg = registry.findModule("jpg");
    for (const SaveCase& c : cases) {
        gfxImagePart part;
        setPart(part, (dir / c.file).c_str(), 16, 8, c.bpp, *c.pixels);
        ASSERT_EQ(1, jpg->saveEntry(&part)) << c.file << "\n" << log.plain;
        gfxImageData image;
        ASSERT_EQ(1, registry.loadImage(&image, part.name)) << c.file;
        EXPECT_EQ(c.expectBpp, image.colour.bitsPerPixel) << c.file;
        const Bytes got = partPixels(image.colour);
        ASSERT_EQ(c.expect->size(), got.size()) << c.file;
        // JPEG is lossy, so each byte may differ by up to 3 from what was saved.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_LE(std::abs(int(got[i]) - int((*c.expect)[i])), 3) << c.file << " byte " << i;
    }
    // The folder does not exist, so the file cannot be created, and the save has to report that
    // with 0.
    gfxImagePart nowhere;
    setPart(nowhere, (dir / "no/such/folder/x.jpg").c_str(), 16, 8, 8, gray);
    EXPECT_EQ(0, jpg->saveEntry(&nowhere));
}

}  // namespace
