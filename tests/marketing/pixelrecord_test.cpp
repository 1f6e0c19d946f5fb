/*
 * Decodes the built-in button and badge images and a few handmade records, then checks size, some
 * telling pixels and the refusal of malformed input. Images are read as rows of four-byte pixels,
 * top row first, with no gap between rows.
 */
#include "marketing/mqimage.h"
#include "marketing/mqpixelrecords.h"

#include <gtest/gtest.h>

namespace {

struct Pixel {
    uint8_t r, g, b, a;
};

// Does no bounds check, so x and y must lie inside the image. In an image 29 wide, (14, 5) starts
// at byte (5 * 29 + 14) * 4 = 636.
Pixel at(const MQImage& image, uint32_t x, uint32_t y)
{
    const uint8_t* p = &image.rgba[(y * image.width + x) * 4];
    return Pixel {p[0], p[1], p[2], p[3]};
}

TEST(MQPixelRecords, BuiltInImagesDecodeWithTheirLook)
{
    struct Case {
        const char* name;
        const std::vector<uint8_t>& record;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"close", MQPixelRecords::closeButton(), 29, 29},
        {"close highlighted", MQPixelRecords::closeButtonHighlighted(), 29, 29},
        {"badge", MQPixelRecords::badge(), 29, 35},
        {"badge retina", MQPixelRecords::badgeRetina(), 29, 35},
    };
    for (const Case& c : cases) {
        std::optional<MQImage> image = MQImageFromPixelRecord(c.record);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->width, c.width) << c.name;
        EXPECT_EQ(image->height, c.height) << c.name;
        EXPECT_EQ(image->scale, 1.0) << c.name;
        EXPECT_EQ(at(*image, 0, 0).a, 0) << c.name << ": corners are clear";
        // In premultiplied colour no channel may exceed its alpha, so a fully clear pixel has to
        // be zero throughout.
        for (size_t i = 0; i < image->rgba.size(); i += 4)
            ASSERT_TRUE(image->rgba[i] <= image->rgba[i + 3] && image->rgba[i + 1] <= image->rgba[i + 3] &&
                image->rgba[i + 2] <= image->rgba[i + 3])
                << c.name << ": premultiplied at byte " << i;
    }
    // Off the cross, inside the disc; then the cross at the centre.
    const MQImage normal = *MQImageFromPixelRecord(MQPixelRecords::closeButton());
    const MQImage lit = *MQImageFromPixelRecord(MQPixelRecords::closeButtonHighlighted());
    EXPECT_EQ(at(normal, 14, 5).r, 0);
    EXPECT_EQ(at(normal, 14, 5).a, 255);
    EXPECT_EQ(at(lit, 14, 5).r, 255);
    EXPECT_GT(at(normal, 14, 14).r, 200);
    EXPECT_EQ(at(lit, 14, 14).r, 0);
    const Pixel red = at(*MQImageFromPixelRecord(MQPixelRecords::badge()), 14, 18);
    EXPECT_EQ(red.a, 255);
    // Compares channels instead of naming an exact shade.
    EXPECT_GT(red.r, 2 * red.g);
}

TEST(MQPixelRecords, DamagedRecordsAreRefused)
{
    // This record has to decode, so that the copies below fail for their one change alone:
    // shortPixels lacks the last byte, and wrongLength differs in byte 8.
    std::vector<uint8_t> good = {2, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(MQImageFromPixelRecord(good));
    std::vector<uint8_t> shortPixels(good.begin(), good.end() - 1);
    std::vector<uint8_t> wrongLength = good;
    wrongLength[8] = 12;
    std::vector<uint8_t> overflow = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 0, 0, 0, 0};
    // Also covers an empty record and one of just three bytes.
    const std::vector<uint8_t> cases[] = {{}, {2, 0, 0}, shortPixels, wrongLength, overflow};
    for (const std::vector<uint8_t>& record : cases)
        EXPECT_FALSE(MQImageFromPixelRecord(record)) << "record of " << record.size() << " bytes";
}

}  // namespace
