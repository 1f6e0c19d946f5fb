/*
 * Exercises the renderer's bookkeeping and matrix code against a recording driver. The fixture
 * installs that driver, starts the subsystem and creates a renderer, and the tests then check
 * reference counts, the viewport stack, orthographic matrices and the screenshot switch through
 * the renderer's return values, its state, the log and the recorded calls.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/ios/ios_platform.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/platform/logcapture.h"

namespace {

class gfxRendererTest : public ::testing::Test {
protected:
    // The driver is installed before the renderer is created, because the unchecked cast below is
    // valid only for a RecordingRenderer.
    void SetUp() override
    {
        RecordingDriver::install();
        ASSERT_EQ(1, gfx.initialize());
        ASSERT_EQ(1, control.createRenderer(nullptr, nullptr));
        renderer = static_cast<RecordingRenderer*>(control.renderer());
    }
    void TearDown() override
    {
        // The rotation outlives the fixture, so it is put back to 0 for the next test.
        ps_setScreenRotation(0.0f);
        control.destroyRenderer();
        gfx.shutdown();
    }

    gfxSubsystem gfx;
    gfxRenderControl control;
    // Borrowed from control and invalid once TearDown has destroyed it.
    RecordingRenderer* renderer = nullptr;
};

TEST_F(gfxRendererTest, SuspendAndFreezeCountReferencesAndNeverGoBelowZero)
{
    struct Counter {
        int (gfxRenderer::*change)(int);
        bool (gfxRenderer::*state)() const;
        const char* warning;
    };
    const Counter counters[] = {
        {&gfxRenderer::suspend, &gfxRenderer::isSuspended, "gfxRenderer::suspend(): Ref. count below 0!"},
        {&gfxRenderer::freeze, &gfxRenderer::isFrozen, "gfxRenderer::freeze(): Ref. count below 0!"},
    };
    for (const Counter& c : counters) {
        LogCapture log;
        EXPECT_EQ(1, (renderer->*c.change)(1));
        EXPECT_EQ(2, (renderer->*c.change)(1));
        EXPECT_EQ(1, (renderer->*c.change)(0));
        EXPECT_TRUE((renderer->*c.state)()) << c.warning;
        // The count is 1 here: -5 must bring it to 0 without a warning, just as a single release
        // would.
        EXPECT_EQ(0, (renderer->*c.change)(-5));
        EXPECT_FALSE((renderer->*c.state)());
        EXPECT_TRUE(log.plain.empty());
        EXPECT_EQ(0, (renderer->*c.change)(0));
        EXPECT_NE(std::string::npos, log.plain.find(c.warning));
    }
}

TEST_F(gfxRendererTest, ViewportStackRestoresTheRecordBelow)
{
    const float outer[2] = {320, 480}, inner[2] = {100, 50};
    const float rect[4] = {0, 0, 1, 1};
    renderer->popViewport();  // empty: nothing
    EXPECT_EQ(nullptr, renderer->viewportTop());
    renderer->pushViewport(outer, rect, -1000, 1000);
    renderer->pushViewport(inner, rect, -1000, 1000);
    EXPECT_EQ(100.0f, renderer->virtualSize()[0]);
    renderer->popViewport();
    EXPECT_EQ(320.0f, renderer->virtualSize()[0]);
    EXPECT_EQ(480.0f, renderer->viewportTop()->size[1]);
    // Forgets the calls made so far, so the check below sees only those of the last pop.
    RecordingDriver::get().calls.clear();
    renderer->popViewport();  // the last record: freed, viewport unchanged
    EXPECT_EQ(nullptr, renderer->viewportTop());
    EXPECT_TRUE(RecordingDriver::get().calls.empty());
    EXPECT_EQ(320.0f, renderer->virtualSize()[0]);
}

TEST_F(gfxRendererTest, OrthographicMatricesFoldInTheScreenRotation)
{
    const float rect[4] = {0, 0, 320, 480};
    float m[16];
    renderer->orthoProjection(m, rect, -1000, 1000);
    EXPECT_FLOAT_EQ(2.0f / 320, m[0]);
    EXPECT_FLOAT_EQ(2.0f / 480, m[5]);
    EXPECT_FLOAT_EQ(-2.0f / 2000, m[10]);
    EXPECT_EQ(0.0f, m[12]);
    EXPECT_EQ(0.0f, m[13]);
    EXPECT_EQ(1.0f, m[15]);

    // Depth now maps to 0..1: z = 1000 gives -0.5 + 0.5 = 0, and z = -1000 gives 1. The -1/320 in
    // m[12] is half a unit in x, since one unit spans 2/320.
    renderer->zeroToOne = 1;
    renderer->orthoProjection(m, rect, -1000, 1000);
    EXPECT_FLOAT_EQ(1.0f / -2000, m[10]);
    EXPECT_FLOAT_EQ(-1.0f / 320, m[12]);
    EXPECT_FLOAT_EQ(-1000.0f / -2000, m[14]);
    renderer->zeroToOne = 0;

    ps_setScreenRotation(90.0f);
    renderer->orthoProjection(m, rect, -1000, 1000);
    // Rotated by -90 degrees: x now feeds the second row and y the first.
    EXPECT_NEAR(0.0f, m[0], 1e-6);
    EXPECT_NEAR(-2.0f / 480, m[1], 1e-6);
    EXPECT_NEAR(2.0f / 320, m[4], 1e-6);
    EXPECT_NEAR(0.0f, m[5], 1e-6);

    renderer->orthoView(m, rect, -1000, 1000);
    EXPECT_EQ(-1.0f, m[10]);  // from the driver's template
    // Minus half of 320 and of 480: the view moves the centre of the rectangle to the origin, and
    // the rotation of 90 degrees still set does not alter it.
    EXPECT_EQ(-160.0f, m[12]);
    EXPECT_EQ(-240.0f, m[13]);
    EXPECT_EQ(0.0f, m[14]);
}

TEST_F(gfxRendererTest, ScreenshotsOnlyWhenThePreferenceAllows)
{
    gfxGetPrefs().screenshots = false;
    renderer->requestScreenshot();
    EXPECT_FALSE(renderer->screenshotRequested());
    gfxGetPrefs().screenshots = true;
    renderer->requestScreenshot();
    EXPECT_TRUE(renderer->screenshotRequested());
    // The preferences are shared, so the switch must not stay on for later tests.
    gfxGetPrefs().screenshots = false;
}

}  // namespace
