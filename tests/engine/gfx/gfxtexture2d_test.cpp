/*
 * Checks how image textures are loaded, expanded into mip levels, uploaded and asked for alpha
 * hits, using a driver that records calls. Tests write small images into a temporary folder,
 * acquire them by path through the resource manager, then compare the recorded calls, the
 * texture's description and the pixels each write received. The calling thread matters: an acquire
 * on the render thread uploads before it returns, while one made elsewhere leaves the image
 * waiting for a later frame or an explicit upload call. Driver capabilities are global state that
 * tests change in passing, so the fixture saves and restores them.
 */
#include "engine/gfx/gfxtexture2d.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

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

size_t bytesIn(MemoryCategory category)
{
    return memoryManager()->counters(category).bytesInUse;
}

// A top-row-first TGA whose texel (x, y) is {x, y, x + y} and, at 32 bits,
// the alpha the function gives.
Bytes makeTga(int width, int height, int depth, int (*alpha)(int x, int y) = nullptr)
{
    Tga tga;
    tga.width = width;
    tga.height = height;
    tga.depth = depth;
    // Bit 0x20 puts the top row first and the low four bits count the alpha bits of a texel, so a
    // 32-bit image gets 0x28 and a 24-bit one 0x20.
    tga.descriptor = 0x20 | (depth == 32 ? 8 : 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            tga.data.insert(tga.data.end(), {uint8_t(x + y), uint8_t(y), uint8_t(x)});  // stored blue first
            if (depth == 32)
                tga.data.push_back(uint8_t(alpha ? alpha(x, y) : 255));
        }
    return tga.bytes();
}

Bytes makeGray(int width, int height, uint8_t value)
{
    Tga tga;
    // Type 3 is uncompressed grayscale, one byte a texel, so the data is width * height copies of
    // the value.
    tga.type = 3;
    tga.width = width;
    tga.height = height;
    tga.depth = 8;
    tga.descriptor = 0x20;
    tga.data.assign(size_t(width) * height, value);
    return tga.bytes();
}

// Alpha rising by 1 from 14 along each row of 5 texels: 14 15 16 17 18.
int rampAlpha(int x, int y)
{
    (void)y;
    return 14 + x;
}

// Brings up a whole graphics subsystem for each test and doubles as a leak check: memory counters
// and live driver resources must be back at their starting values once everything is shut down.
class gfxTexture2dTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingDriver::install();
        driver().imageTextures = true;
        savedCaps = gfxGetPrefs().caps;
        gfxGetPrefs().caps.powerOfTwo = true;  // as the shipped driver asks
        // Both baselines are read before the file layer and the subsystem start, so anything these
        // leave allocated shows up as a difference in TearDown.
        imageBytes = bytesIn(MEM_GFX3D_IMAGE_LOADER);
        temporaryBytes = bytesIn(MEM_TEMPORARY);
        ASSERT_EQ(1, File::initialize(0));
        ASSERT_EQ(1, gfx.initialize());
        manager = gfx.resourceManager();
    }
    void TearDown() override
    {
        // Parts stop in the reverse of their starting order. The counters are compared last, since
        // memory held by a running subsystem would look like a leak.
        control.destroyRenderer();
        gfx.shutdown();
        File::shutdown();
        gfxGetPrefs().caps = savedCaps;
        EXPECT_EQ(0, driver().liveResources);
        EXPECT_EQ(imageBytes, bytesIn(MEM_GFX3D_IMAGE_LOADER)) << "image memory outlived its textures";
        EXPECT_EQ(temporaryBytes, bytesIn(MEM_TEMPORARY)) << "image records outlived their textures";
    }

    RecordingDriver& driver() { return RecordingDriver::get(); }
    // Creating the renderer makes the calling thread the render thread; tests that need an upload
    // to stay pending leave this call out. A failed ASSERT ends this helper, not the test that
    // called it.
    void becomeRenderThread() { ASSERT_EQ(1, control.createRenderer(nullptr, nullptr)); }
    std::string file(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir / name;
        // A fatal ASSERT does not compile in a function that returns a value, so a failed write is
        // reported here and the path is returned all the same.
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    RecordingImageTexture* texture(int32_t index)
    {
        // The cast gives null for a resource that is not a recording image texture, which is why
        // tests check the pointer before relying on it.
        return dynamic_cast<RecordingImageTexture*>(manager->getResource(index));
    }
    // Acquires on a thread of its own, as the loaders do.
    int32_t acquireOnLoader(const std::string& name, int filter, int mipmap)
    {
        int32_t index = -1;
        std::thread loader([&] { index = manager->acquireTexture(name.c_str(), filter, mipmap); });
        // The join orders the loader's write to index before the read below, so no lock is needed.
        loader.join();
        return index;
    }

    // Declared first and therefore destroyed last: the folder outlives the subsystem and the
    // renderer that read from it.
    ImageDir dir;
    gfxSubsystem gfx;
    gfxRenderControl control;
    gfxResourceManager* manager = nullptr;
    gfxCaps savedCaps = {};
    size_t imageBytes = 0;
    size_t temporaryBytes = 0;
};

TEST_F(gfxTexture2dTest, LoadsOnALoaderThreadAndUploadsItsLevelsOnTheNextFrame)
{
    becomeRenderThread();
    const std::string path = file("ball.tga", makeTga(100, 60, 24));
    const int32_t index = acquireOnLoader(path, 1, 1);
    // The load is finished at this point but no frame has run, so the checks up to the next
    // clearCalls describe a texture between loading and upload.
    ASSERT_NE(-1, index);
    RecordingImageTexture* t = texture(index);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(std::vector<std::string> {"texture load " + path + " (loader)"}, driver().callsWith("texture "));
    EXPECT_TRUE(t->loaded);
    EXPECT_FALSE(t->uploaded);
    ASSERT_NE(nullptr, t->desc().image) << "the image waits for the render thread";
    EXPECT_EQ(0u, t->desc().image->colour.pixels.capacity()) << "the decoded copy outlived the level it fills";
    // The colour image's size stays; the level count is that of 128 x 64.
    EXPECT_EQ(100, t->desc().width);
    EXPECT_EQ(60, t->desc().height);
    // Halving the longer side gives 128, 64, 32, 16, 8, 4, 2, 1: eight levels, with the shorter
    // side held at 1 once it gets there.
    EXPECT_EQ(8, t->desc().levelCount);
    EXPECT_EQ(0, t->desc().firstLevel);
    EXPECT_EQ(GFX_TEXTURE_FORMAT_RGB, t->desc().format);

    // Dropping the load call leaves the expected list below to hold just what this one frame does,
    // in order: create first, then the levels from largest to smallest.
    driver().clearCalls();
    ASSERT_EQ(1, gfx.update());
    const std::vector<std::string> expected = {"texture createGL " + path + " 128x64",
        "texture write " + path + " L0 128x64", "texture write " + path + " L1 64x32",
        "texture write " + path + " L2 32x16", "texture write " + path + " L3 16x8",
        "texture write " + path + " L4 8x4", "texture write " + path + " L5 4x2", "texture write " + path + " L6 2x1",
        "texture write " + path + " L7 1x1"};
    EXPECT_EQ(expected, driver().callsWith("texture "));
    EXPECT_TRUE(t->uploaded);
    EXPECT_EQ(nullptr, t->desc().image) << "the image is freed once the driver has it";

    // Level 0 holds the source in red-green-blue order, column 100 repeating
    // column 99; level 1 is its 2 x 2 box filter.
    ASSERT_EQ(8u, t->writes.size());
    const std::vector<uint8_t>& level0 = t->writes[0].pixels;
    const std::vector<uint8_t>& level1 = t->writes[1].pixels;
    // Rows are 128 texels long, the grown width and not the source's 100, with 3 bytes a texel and
    // no padding.
    auto at0 = [&](int x, int y, int c) { return level0[(size_t(y) * 128 + x) * 3 + c]; };
    EXPECT_EQ(7, at0(7, 5, 0));
    EXPECT_EQ(5, at0(7, 5, 1));
    EXPECT_EQ(12, at0(7, 5, 2));
    EXPECT_EQ(99, at0(100, 0, 0));
    // Red equals x in the source, so the four texels sum to 6 + 7 + 6 + 7 = 26 and the shift cuts
    // 6.5 down to 6. They cover texel (3, 2) of the 64-wide level 1.
    const int boxed = (at0(6, 4, 0) + at0(7, 4, 0) + at0(6, 5, 0) + at0(7, 5, 0)) >> 2;
    EXPECT_EQ(boxed, level1[(size_t(2) * 64 + 3) * 3]);

    // On the render thread the upload happens before the acquire returns.
    driver().clearCalls();
    const std::string other = file("other.tga", makeTga(4, 4, 24));
    // The load entry carries no "(loader)" mark this time, because the acquire runs on the render
    // thread itself. 4 x 4 is already a power of two and the mipmap flag is 0, so one level is
    // written at its own size.
    const int32_t direct = manager->acquireTexture(other.c_str(), 1, 0);
    ASSERT_NE(-1, direct);
    EXPECT_TRUE(texture(direct)->uploaded);
    EXPECT_EQ(1, texture(direct)->desc().levelCount);
    EXPECT_EQ((std::vector<std::string> {
                  "texture load " + other, "texture createGL " + other + " 4x4", "texture write " + other + " L0 4x4"}),
        driver().callsWith("texture "));
    manager->release(direct);
    manager->release(index);
}

// Races acquires and releases on one thread against frames on another. The order of uploads is
// left open; what is checked is the state after both have finished.
TEST_F(gfxTexture2dTest, ALoaderAndTheRenderThreadWorkAtOnce)
{
    becomeRenderThread();
    std::vector<std::string> paths;
    // Widths run from 6 to 17 and the depth alternates between 24 and 32 bits, so both texture
    // formats pass through the queue.
    for (int i = 0; i < 12; ++i)
        paths.push_back(file("t" + std::to_string(i) + ".tga", makeTga(6 + i, 5, i % 2 ? 32 : 24)));
    // Filled by the loader alone and read here after the join, so it needs no lock; done is the
    // one variable both threads touch while running.
    std::vector<int32_t> kept;
    std::atomic<bool> done {false};
    std::thread loader([&] {
        for (size_t i = 0; i < paths.size(); ++i) {
            const int32_t index = manager->acquireTexture(paths[i].c_str(), 1, 1);
            if (i % 3 == 2)
                manager->release(index);  // gone before or after its upload
            else
                kept.push_back(index);
        }
        done = true;
    });
    while (!done)
        ASSERT_EQ(1, gfx.update());
    loader.join();
    // The loader may queue its last texture after the loop's final update and before done is seen,
    // so one more frame is needed before everything counts as uploaded.
    ASSERT_EQ(1, gfx.update());
    // Indices 2, 5, 8 and 11 were released by the loader, which leaves 8 of the 12.
    ASSERT_EQ(8u, kept.size());
    for (int32_t index : kept) {
        ASSERT_NE(nullptr, texture(index));
        EXPECT_TRUE(texture(index)->uploaded) << texture(index)->name();
        EXPECT_EQ(nullptr, texture(index)->desc().image);
        manager->release(index);
    }
}

// The first part runs without a render thread and looks at descriptions alone; the second adds one
// to see which levels reach the driver.
TEST_F(gfxTexture2dTest, TheMipmapBiasChoosesTheFirstLevelUploaded)
{
    const std::string path = file("big.tga", makeTga(100, 60, 24));
    const struct {
        int bias;
        int firstLevel;
    } cases[] = {{-2, 0}, {0, 0}, {3, 3}, {20, 7}};
    for (const auto& c : cases) {
        gfxGetPrefs().caps.mipmapBias = c.bias;
        const int32_t index = manager->acquireTexture(path.c_str(), 1, 1);
        ASSERT_NE(-1, index) << c.bias;
        EXPECT_EQ(c.firstLevel, texture(index)->desc().firstLevel) << c.bias;
        EXPECT_EQ(8, texture(index)->desc().levelCount) << c.bias;
        manager->release(index);
    }
    // Without the mipmap flag the bias does not apply.
    const int32_t plain = manager->acquireTexture(path.c_str(), 1, 0);
    EXPECT_EQ(0, texture(plain)->desc().firstLevel);
    EXPECT_EQ(1, texture(plain)->desc().levelCount);
    manager->release(plain);

    gfxGetPrefs().caps.mipmapBias = 3;
    becomeRenderThread();
    driver().clearCalls();
    const int32_t index = manager->acquireTexture(path.c_str(), 1, 1);
    const std::vector<std::string> writes = driver().callsWith("texture write");
    // Levels 3 to 7 remain, which makes five writes from 16 x 8 down to 1 x 1, and the device
    // numbers them again from 0.
    ASSERT_EQ(5u, writes.size());
    EXPECT_EQ("texture write " + path + " L0 16x8", writes[0]) << "device level 0 is level 3";
    EXPECT_EQ("texture write " + path + " L4 1x1", writes[4]);
    manager->release(index);
}

TEST_F(gfxTexture2dTest, AlphaMasksAnswerHitTestsAfterTheUpload)
{
    becomeRenderThread();
    const std::string withAlpha = file("ramp.tga", makeTga(5, 3, 32, rampAlpha));
    const std::string opaque = file("opaque.tga", makeTga(5, 3, 24));
    const std::string colour = file("colour.tga", makeTga(5, 3, 24));
    // A uniform 17 is the lowest alpha the ramp below shows as set, so it makes each texel of the
    // merged mask a hit.
    const std::string mask = file("mask.tga", makeGray(5, 3, 17));

    const int32_t ramp = manager->acquireTexture(withAlpha.c_str(), 1, 0);
    ASSERT_NE(-1, ramp);
    const RecordingImageTexture* t = texture(ramp);
    EXPECT_EQ(GFX_TEXTURE_FORMAT_RGBA, t->desc().format);
    EXPECT_EQ(8, t->deviceWidth()) << "mask rows are as long as the device texture's";
    // The alpha depends on x alone, so a wrong row length shows in later rows. In rows of 8, (3,
    // 1) is entry 11; counting rows of 5 would read entry 8, the start of row 1 with alpha 14, and
    // miss.
    const struct {
        int x, y, hit;
    } cases[] = {
        {0, 0, 0}, {2, 0, 0},  // alpha 14 and 16: clear
        {3, 0, 1}, {4, 2, 1},  // alpha 17 and 18: set
        {3, 1, 1}, {2, 2, 0},  // rows after the first
        {-1, 0, 0}, {5, 0, 0}, {0, 3, 0}, {0, -1, 0},  // outside the texture
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.hit, t->testAlphaMask(c.x, c.y)) << c.x << "," << c.y;

    // Levels the driver did not ask to grow are narrower than the device
    // texture: the mask reads their own rows, never past their pixels.
    gfxGetPrefs().caps.powerOfTwo = false;
    const std::string narrow = file("narrow.tga", makeTga(5, 3, 32, rampAlpha));
    const int32_t tight = manager->acquireTexture(narrow.c_str(), 1, 0);
    ASSERT_NE(-1, tight);
    EXPECT_EQ(8, texture(tight)->deviceWidth());
    for (const auto& c : cases)
        EXPECT_EQ(c.hit, texture(tight)->testAlphaMask(c.x, c.y)) << "narrow " << c.x << "," << c.y;
    manager->release(tight);
    gfxGetPrefs().caps.powerOfTwo = true;

    // A separate gray alpha image gives the same kind of mask.
    const int32_t merged = manager->acquireTexture((colour + "*" + mask).c_str(), 1, 0);
    ASSERT_NE(-1, merged);
    EXPECT_EQ(GFX_TEXTURE_FORMAT_RGBA, texture(merged)->desc().format);
    EXPECT_EQ(1, texture(merged)->testAlphaMask(4, 2));
    // Column 5 exists in the 8-wide device texture but not in the 5-wide image, and the image's
    // size decides.
    EXPECT_EQ(0, texture(merged)->testAlphaMask(5, 2));

    // Without alpha every point hits, even outside.
    const int32_t solid = manager->acquireTexture(opaque.c_str(), 1, 0);
    EXPECT_EQ(1, texture(solid)->testAlphaMask(0, 0));
    EXPECT_EQ(1, texture(solid)->testAlphaMask(-5, 99));
    for (int32_t index : {ramp, merged, solid})
        manager->release(index);
}

TEST_F(gfxTexture2dTest, PvrtcStaysCompressedWhenTheDriverHasTheVariant)
{
    becomeRenderThread();
    // An 8 x 8 image at 4 bits a texel takes 32 bytes, four blocks of 8. The file has no mip
    // levels of its own.
    const std::string path = file("gem.pvr", makePvr(8, 8, 0, 0x19, true, 32));
    const struct {
        const char* what;
        bool supported;
        int format;
    } cases[] = {
        {"supported", true, GFX_TEXTURE_FORMAT_COMPRESSED},
        {"decoded in software", false, GFX_TEXTURE_FORMAT_RGBA},
    };
    for (const auto& c : cases) {
        // This flag belongs to the 4 bpp variant with alpha, the one the file uses. Both cases
        // load the same path, so the first texture is released before the second is acquired.
        gfxGetPrefs().caps.pvrtc[3] = c.supported;
        driver().clearCalls();
        const int32_t index = manager->acquireTexture(path.c_str(), 1, 1);
        ASSERT_NE(-1, index) << c.what;
        const RecordingImageTexture* t = texture(index);
        EXPECT_EQ(c.format, t->desc().format) << c.what;
        if (c.supported) {
            // Although the mipmap flag is set, compressed data is uploaded with the single level
            // the file has. Decoded texels are filtered down instead: 8, 4, 2, 1.
            EXPECT_EQ(1, t->desc().levelCount) << c.what;
            EXPECT_EQ(
                std::vector<std::string> {"texture write " + path + " L0 8x8"}, driver().callsWith("texture write"));
            EXPECT_EQ(1, t->testAlphaMask(0, 0)) << "compressed data builds no mask";
        } else {
            EXPECT_EQ(4, t->desc().levelCount) << c.what;
            // Column 8 is just outside the image. A miss there proves a mask was built, since a
            // texture without one reports a hit everywhere.
            EXPECT_EQ(0, t->testAlphaMask(8, 0)) << c.what;
        }
        manager->release(index);
    }
}

TEST_F(gfxTexture2dTest, RefusedUploadsAreTriedAgainOnTheNextFrame)
{
    const std::string path = file("retry.tga", makeTga(4, 4, 24));
    // No render thread exists in this test, so the acquire leaves the upload pending and the calls
    // below step through it by hand.
    const int32_t index = manager->acquireTexture(path.c_str(), 1, 0);
    ASSERT_NE(-1, index);
    RecordingImageTexture* t = texture(index);

    driver().createGLResult = 0;
    driver().clearCalls();
    // First attempt: the driver refuses to create the texture, so no level is written.
    EXPECT_EQ(0, t->uploadPending());
    EXPECT_FALSE(t->uploaded);

    driver().createGLResult = 1;
    driver().writeResult = 0;
    // Second attempt: creation succeeds and the first write is refused.
    EXPECT_EQ(0, t->uploadPending());
    EXPECT_FALSE(t->uploaded);
    EXPECT_NE(nullptr, t->desc().image) << "a refused level keeps the image for the retry";

    driver().writeResult = 1;
    // Third attempt, now through the manager's queue. It resumes at the write, which gives two
    // creations and two writes in total; t->writes holds the accepted one.
    EXPECT_EQ(1, manager->uploadPending());
    EXPECT_TRUE(t->uploaded);
    EXPECT_EQ(2u, driver().callsWith("texture createGL").size()) << "made once it succeeded";
    EXPECT_EQ(2u, driver().callsWith("texture write").size());
    EXPECT_EQ(1u, t->writes.size());
    manager->release(index);
}

TEST_F(gfxTexture2dTest, CreateRefusesBadDescriptionsAndMissingImages)
{
    LogCapture log;
    EXPECT_EQ(-1, manager->acquireTexture((dir / "missing.tga").c_str(), 1, 0));
    Bytes cut = makeTga(8, 8, 24);
    // Half of the 210 bytes keeps the 18-byte header whole, so the file is refused for its missing
    // pixels and not for its header.
    cut.resize(cut.size() / 2);
    EXPECT_EQ(-1, manager->acquireTexture(file("cut.tga", cut).c_str(), 1, 0));
    EXPECT_EQ(0, driver().liveResources) << "no record is kept for a texture that did not load";

    RecordingImageTexture direct;
    gfxTextureDesc desc = {};
    // The size field must match the structure, and a description one byte short is turned down
    // before anything is loaded.
    desc.size = sizeof(desc) - 1;
    EXPECT_EQ(0, direct.create(&desc));
    EXPECT_EQ(0, direct.create(nullptr));
    EXPECT_FALSE(direct.loaded);

    // A render target has no image: it is loaded at once and writes no level.
    becomeRenderThread();
    driver().clearCalls();
    // Acquired on the render thread, so the device texture exists as soon as this returns.
    const int32_t target = manager->acquireRenderTexture("rt", 3, 1, 64, 32, 0);
    ASSERT_NE(-1, target);
    EXPECT_TRUE(texture(target)->uploaded);
    EXPECT_EQ(std::vector<std::string> {"texture createGL target 64x32"}, driver().callsWith("texture "));
    // Created again while loaded, it keeps what it has.
    EXPECT_EQ(1, texture(target)->create(texture(target)->getDescription()));
    manager->release(target);
}

}  // namespace
