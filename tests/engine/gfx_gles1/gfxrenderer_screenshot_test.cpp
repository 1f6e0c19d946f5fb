#include <GLES/gl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/ios/ios_platform.h"
#include "platform/gl/pngfile.h"
#include "tests/engine/gfx_gles1/glesfixture.h"

namespace {

class GlesScreenshot : public GlesTest {
protected:
    void SetUp() override
    {
        GlesTest::SetUp();
        folder = std::filesystem::temp_directory_path() / ("zarvo-shots-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        gfxRendererOGL_ES1::s_setScreenshotFolder(folder.c_str());
    }
    void TearDown() override
    {
        gfxRendererOGL_ES1::s_setScreenshotFolder(nullptr);
        std::filesystem::remove_all(folder);
        GlesTest::TearDown();
    }

    // A blue frame with a red block in the view's top-left corner.
    void drawFrame()
    {
        const float blue[3] = {0.0f, 0.0f, 1.0f};
        renderer->setClearColor(blue);
        beginFrame();
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, HEIGHT - 100, 60, 100);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }

    static std::string rgbAt(const std::vector<uint8_t>& png, int width, int x, int y)
    {
        const uint8_t* p = png.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
        return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
    }

    std::filesystem::path folder;
};

// The picture of the frame is written when the frame ends, upright: a
// frame drawn turned for a landscape screen comes out landscape.
TEST_F(GlesScreenshot, TheRequestedFrameIsWrittenUprightAsAPng)
{
    struct Case {
        float rotation;
        int width, height;
        int redX, redY, blueX, blueY;  // in the file, top row first
    };
    const Case cases[] = {
        {0.0f, WIDTH, HEIGHT, 10, 10, WIDTH - 10, HEIGHT - 10},
        // A quarter turn clockwise puts the view's top-left at the top right.
        {90.0f, HEIGHT, WIDTH, HEIGHT - 10, 10, 10, 10},
        {-90.0f, HEIGHT, WIDTH, 10, WIDTH - 10, HEIGHT - 10, 10},
    };
    for (const Case& c : cases) {
        const std::string name = "shot_" + std::to_string(int(c.rotation));
        ps_setScreenRotation(c.rotation);
        drawFrame();
        gfxRendererOGL_ES1::s_requestScreenshot(name.c_str());
        ASSERT_EQ(1, renderer->_frameRender());
        const std::filesystem::path file = folder / (name + ".png");
        EXPECT_EQ(file.string(), gfxRendererOGL_ES1::s_lastScreenshot());
        std::vector<uint8_t> png;
        int width = 0, height = 0;
        ASSERT_TRUE(pg::readPng(file.c_str(), &png, &width, &height)) << file;
        EXPECT_EQ(c.width, width) << c.rotation;
        EXPECT_EQ(c.height, height) << c.rotation;
        EXPECT_EQ("255 0 0", rgbAt(png, width, c.redX, c.redY)) << c.rotation;
        EXPECT_EQ("0 0 255", rgbAt(png, width, c.blueX, c.blueY)) << c.rotation;
    }
}

// The picture is as large as the drawable it was drawn into, whatever
// size the device's screen reports.
TEST_F(GlesScreenshot, ThePictureHasTheDrawablesSizeNotTheScreens)
{
    drawFrame();
    ps_setDevice(false, false);  // a tablet's screen over the phone-sized drawable
    gfxRendererOGL_ES1::s_requestScreenshot("drawable");
    const int ended = renderer->_frameRender();
    ps_setDevice(true, false);
    ASSERT_EQ(1, ended);
    std::vector<uint8_t> png;
    int width = 0, height = 0;
    ASSERT_TRUE(pg::readPng((folder / "drawable.png").c_str(), &png, &width, &height));
    EXPECT_EQ(WIDTH, width);
    EXPECT_EQ(HEIGHT, height);
    EXPECT_EQ("255 0 0", rgbAt(png, width, 10, 10));
    EXPECT_EQ("0 0 255", rgbAt(png, width, WIDTH - 10, HEIGHT - 10));
}

TEST_F(GlesScreenshot, NothingIsWrittenWithoutARequest)
{
    drawFrame();
    ASSERT_EQ(1, renderer->_frameRender());
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // One request, one file: the next frame writes nothing more.
    gfxRendererOGL_ES1::s_requestScreenshot("once");
    ASSERT_EQ(1, renderer->_frameRender());
    drawFrame();
    ASSERT_EQ(1, renderer->_frameRender());
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

TEST_F(GlesScreenshot, AFolderThatCannotBeWrittenIsReportedNotFatal)
{
    gfxRendererOGL_ES1::s_setScreenshotFolder((folder / "missing" / "deeper").c_str());
    drawFrame();
    gfxRendererOGL_ES1::s_requestScreenshot("lost");
    EXPECT_EQ(1, renderer->_frameRender()) << "the frame itself still ends";
}

}  // namespace
