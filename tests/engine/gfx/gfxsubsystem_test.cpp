/*
 * Checks how the graphics subsystem starts, hands out renderers, draws a frame and stops, using a
 * recording driver whose call list and live counts show what reached it. The start tests build
 * their own subsystem, because they need initialization to fail or want to look at the state after
 * shutdown. The renderer tests share a fixture that is already initialized and has four controls
 * competing for three renderer items. Frames are driven by calling update() by hand, and the last
 * test also replaces the clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/gfx/gfxdrivermodule.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/platform/logcapture.h"

namespace {

size_t gfxBytes()
{
    return memoryManager()->counters(MEM_GFX3D_SUBSYSTEM).bytesInUse;
}

// Matches the text anywhere in the captured log, so a message is found whatever was logged around
// it.
bool logged(const LogCapture& log, const std::string& text)
{
    return log.plain.find(text) != std::string::npos;
}

// The inner block ends the subsystem's life before memory is compared, so both shutdown and
// destructor have run by then. Shutdown is called explicitly inside it, which lets the accessors
// be tried on an object that still exists but has stopped.
TEST(gfxSubsystemStart, BindsTheDriverAndStopsCleanly)
{
    RecordingDriver::install();
    const size_t before = gfxBytes();
    LogCapture log;
    {
        gfxSubsystem gfx;
        ASSERT_EQ(1, gfx.initialize());
        EXPECT_EQ(&gfx, gfxSubsystem::s_instance());
        ASSERT_NE(nullptr, gfxGetDriverModule());
        EXPECT_STREQ("gfx_ogl_es1.dll", gfxGetDriverModule()->name());
        // The whole list is compared, so an extra driver call during startup fails here as much as
        // a missing or reordered one.
        EXPECT_EQ((std::vector<std::string> {"initialize", "createDeviceList"}), RecordingDriver::get().calls);
        EXPECT_NE(nullptr, gfx.sceneGraph());
        EXPECT_NE(nullptr, gfx.spriteFactory());
        EXPECT_NE(nullptr, gfx.resourceManager());
        EXPECT_NE(nullptr, gfx.image());
        EXPECT_EQ(5, gfx.getDefaultDetailLevel());
        EXPECT_TRUE(logged(log, "...[gfxDeviceList] Initialization: Success"));
        // An update with no renderer created still succeeds.
        EXPECT_EQ(1, gfx.update());

        EXPECT_EQ(1, gfx.shutdown());
        EXPECT_EQ(nullptr, gfxSubsystem::s_instance());
        EXPECT_EQ(nullptr, gfxGetDriverModule());
        EXPECT_EQ(nullptr, gfxGetDeviceList());
        EXPECT_EQ(0, gfx.getDefaultDetailLevel());
        EXPECT_EQ(-1, gfx.addSceneNode(-1, -1, nullptr));
        EXPECT_TRUE(logged(log, "...[gfxDeviceList] Shutdown: Success"));
        EXPECT_TRUE(logged(log, "[gfxSubsystem] Initialization: Success"));
    }
    EXPECT_EQ(before, gfxBytes());
}

TEST(gfxSubsystemStart, RefusesWhenADriverStepFails)
{
    // The setup is a plain function pointer, so the lambdas in the table may not capture and get
    // the driver as an argument.
    struct Case {
        const char* what;
        void (*setup)(RecordingDriver&);
        const char* message;
    };
    const Case cases[] = {
        {"no driver", [](RecordingDriver&) { gfxDriverModule::s_setPlatformDriver(nullptr); },
            "ios_gfxsubsystem(): Driver gfx_ogl_es1.dll has no entry points."},
        {"driver initialize fails", [](RecordingDriver& d) { d.initializeResult = 0; }, "Initialization: Failed!"},
        {"no device list", [](RecordingDriver& d) { d.deviceListNull = true; }, "Initialization: Failed!"},
        {"device list fails", [](RecordingDriver& d) { d.deviceListInitResult = 0; },
            "...[gfxDeviceList] Initialization: Failed!"},
    };
    for (const Case& c : cases) {
        // Installed anew for each case, since the first one takes the platform driver away and the
        // following ones need it back.
        RecordingDriver::install();
        c.setup(RecordingDriver::get());
        const size_t before = gfxBytes();
        LogCapture log;
        {
            gfxSubsystem gfx;
            EXPECT_EQ(0, gfx.initialize()) << c.what;
            EXPECT_EQ(nullptr, gfxSubsystem::s_instance()) << c.what;
            EXPECT_TRUE(logged(log, c.message)) << c.what << "\n" << log.plain;
            // Shutdown has to cope with an initialization that stopped partway, and afterwards
            // neither the driver module nor any subsystem memory may remain.
            gfx.shutdown();
            EXPECT_EQ(nullptr, gfxGetDriverModule()) << c.what;
        }
        EXPECT_EQ(before, gfxBytes()) << c.what;
    }
}

TEST(gfxSubsystemStart, RefusesADriverWithAMissingEntryPoint)
{
    RecordingDriver::install();
    // A copy of the table, so that clearing one entry leaves the driver's own entries whole for
    // other tests.
    gfxDriverEntryPoints partial = RecordingDriver::entries();
    partial.createDynamicGeometry = nullptr;
    gfxDriverModule::s_setPlatformDriver(&partial);
    LogCapture log;
    gfxSubsystem gfx;
    EXPECT_EQ(0, gfx.initialize());
    EXPECT_TRUE(RecordingDriver::get().calls.empty());  // its initialize is never called
    EXPECT_EQ(nullptr, gfxGetDriverModule());
    gfx.shutdown();
    // The module was given the address of a local table, so the full driver is put back before
    // that table goes out of scope.
    RecordingDriver::install();
}

// Shutdown comes before the live counts are checked, so a test may leave its renderers undestroyed
// and rely on the subsystem to delete them. The fourth control exists to ask for one renderer more
// than there are items.
class gfxRenderers : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingDriver::install();
        ASSERT_EQ(1, gfx.initialize());
    }
    void TearDown() override
    {
        gfx.shutdown();
        EXPECT_EQ(0, RecordingDriver::get().liveRenderers);
        EXPECT_EQ(0, RecordingDriver::get().liveGeometries);
    }

    RecordingDriver& driver() { return RecordingDriver::get(); }

    gfxSubsystem gfx;
    gfxRenderControl controls[4];
};

TEST_F(gfxRenderers, HandsOutThreeAndReusesAFreedItem)
{
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(1, controls[i].createRenderer(nullptr, nullptr)) << i;
        EXPECT_EQ(i, controls[i].rendererItem());
        EXPECT_TRUE(controls[i].hasRenderer());
    }
    EXPECT_STREQ("gfxRenderer_Master", controls[0].renderer()->name());
    EXPECT_TRUE(controls[0].renderer()->isMaster());
    EXPECT_EQ(controls[0].renderer(), gfx.masterRenderer());
    // The first slave's number is read from its name instead of being assumed; only the step of
    // one to the next slave is checked.
    int slave = -1;
    ASSERT_EQ(1, std::sscanf(controls[1].renderer()->name(), "gfxRenderer_Slave_%d", &slave));
    EXPECT_EQ("gfxRenderer_Slave_" + std::to_string(slave + 1), controls[2].renderer()->name());
    EXPECT_FALSE(controls[1].renderer()->isMaster());

    EXPECT_EQ(0, controls[3].createRenderer(nullptr, nullptr));
    EXPECT_TRUE(logged(log, "gfxSubsystem::createRenderer(): Out of renderer items."));
    EXPECT_EQ(3, driver().liveRenderers);  // the refused one was deleted

    // Destroying releases the device but leaves the renderer object in its item, so the live count
    // stays at 3. Creating the next one adds a renderer and deletes the kept one, which gives 3
    // again.
    gfxRenderer* freed = controls[1].renderer();
    EXPECT_EQ(1, controls[1].destroyRenderer());
    EXPECT_FALSE(controls[1].hasRenderer());
    EXPECT_EQ(1, driver().callsWith("releaseDevice 0").size());
    EXPECT_EQ(freed, gfx.rendererItem(1).renderer);  // kept until the item is reused
    EXPECT_FALSE(gfx.rendererItem(1).inUse);

    ASSERT_EQ(1, controls[3].createRenderer(nullptr, nullptr));
    EXPECT_EQ(1, controls[3].rendererItem());
    EXPECT_EQ(3, driver().liveRenderers);  // the kept renderer went when its item was reused
    EXPECT_EQ(7, controls[3].getDisplayDevice());
}

TEST_F(gfxRenderers, RefusedInitialisationDeletesTheRenderer)
{
    // The driver hands out a renderer whose setup then fails, so it has to be deleted and its item
    // left free. Further down the driver hands out none at all, the other way creation can fail.
    driver().renderStateResult = 0;
    LogCapture log;
    EXPECT_EQ(0, controls[0].createRenderer(nullptr, nullptr));
    EXPECT_EQ(0, driver().liveRenderers);
    EXPECT_EQ(0, driver().liveGeometries);
    EXPECT_EQ(nullptr, gfx.masterRenderer());
    EXPECT_TRUE(logged(log, "...[gfxRenderer_Master] Initialization: Failed!"));
    EXPECT_FALSE(gfx.rendererItem(0).inUse);

    driver().renderStateResult = 1;
    driver().rendererNull = true;
    EXPECT_EQ(0, controls[0].createRenderer(nullptr, nullptr));
}

TEST_F(gfxRenderers, TheMasterCreatingThreadIsTheRenderThread)
{
    // Before a master exists no thread counts as the render thread, and registering one is
    // refused.
    EXPECT_FALSE(gfx.isRenderThread());
    EXPECT_EQ(0, gfx.registerRenderThread());
    ASSERT_EQ(1, controls[0].createRenderer(nullptr, nullptr));
    EXPECT_TRUE(gfx.isRenderThread());
    EXPECT_EQ(1, gfx.registerRenderThread());
    // Starts as true, so the false expected below can only come from the other thread's answer.
    bool loader = true;
    std::thread([&] { loader = gfx.isRenderThread(); }).join();
    EXPECT_FALSE(loader);
}

TEST_F(gfxRenderers, EachFrameDrawsEveryActiveRendererAndItsRootsNewestFirst)
{
    gfxShadedNodeDesc a {}, b {}, c {};
    a.type = b.type = c.type = GFX_NODE_LINES;
    a.vertexShader.resource = a.pixelShader.resource = -1;
    b.vertexShader = c.vertexShader = a.vertexShader;
    b.pixelShader = c.pixelShader = a.pixelShader;
    driver().names = {{&a, "a"}, {&b, "b"}, {&c, "c"}};
    const int32_t na = gfx.addSceneNode(-1, -1, &a);
    const int32_t nb = gfx.addSceneNode(-1, -1, &b);
    const int32_t nc = gfx.addSceneNode(-1, -1, &c);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(1, controls[i].createRenderer(nullptr, nullptr));
    // The master gets a, then b twice, and loses one b. Newest first, that leaves b and then a,
    // each drawn once.
    controls[0].addSceneRoot(na);
    controls[0].addSceneRoot(nb);
    controls[0].addSceneRoot(nb);
    controls[0].removeSceneRoot(nb);  // one of the two entries stays
    controls[1].addSceneRoot(nc);
    controls[2].addSceneRoot(na);
    const std::string slave2 = controls[2].renderer()->name();
    controls[1].renderer()->suspend(1);

    driver().calls.clear();
    ASSERT_EQ(1, gfx.update());
    // Each root pass ends in a flush that draws its batch; the master's two
    // passes fill its two buffers in turn, the slave has buffers of its own.
    const std::vector<std::string> expected = {"gfxRenderer_Master beginFrame", "gfxRenderer_Master clear",
        "draw lines b", "vb1 lock 0+360000", "flush", "vb1 unlock", "batch b vb1 0+2 p3", "gfxRenderer_Master clear",
        "draw lines a", "vb2 lock 0+360000", "flush", "vb2 unlock", "batch a vb2 0+2 p3", "gfxRenderer_Master present",
        slave2 + " beginFrame", slave2 + " clear", "draw lines a", "vb5 lock 0+360000", "flush", "vb5 unlock",
        "batch a vb5 0+2 p3", slave2 + " present"};
    // With two buffers per renderer in order of creation, the suspended slave would use vb3 and
    // vb4, so the third renderer's pass starts at vb5. Comparing the full list also proves that
    // the suspended one reached the driver with no call.
    EXPECT_EQ(expected, driver().calls);
    EXPECT_EQ(2, gfx.rendererItem(0).stats.triangles);
    EXPECT_EQ(0, gfx.rendererItem(1).stats.triangles);  // suspended: not drawn, not counted

    driver().beginFrameResult = 0;  // a frame the driver cannot begin draws nothing
    driver().calls.clear();
    ASSERT_EQ(1, gfx.update());
    EXPECT_EQ(0u, driver().callsWith("draw").size());
    EXPECT_EQ(0u, driver().callsWith("present").size());
    EXPECT_EQ(0, gfx.rendererItem(0).stats.triangles);  // zeroed every frame
    for (int i = 0; i < 3; ++i)
        controls[i].destroyRenderer();
}

// Time in microseconds for the fake clock. It lives at file scope because the timer takes a plain
// function, which cannot carry state of its own.
int64_t s_fakeNow = 0;

int64_t fakeClock()
{
    return s_fakeNow;
}

TEST_F(gfxRenderers, TrianglesPerSecondCoverEveryFrameOfTheLastSecond)
{
    gfxShadedNodeDesc lines {};
    lines.type = GFX_NODE_LINES;
    lines.vertexShader.resource = lines.pixelShader.resource = -1;
    driver().names = {{&lines, "lines"}};
    ASSERT_EQ(1, controls[0].createRenderer(nullptr, nullptr));
    controls[0].addSceneRoot(gfx.addSceneNode(-1, -1, &lines));
    // The frame timer is shared beyond this test, so a copy is kept and restored once the frames
    // are done.
    const FrameTimer saved = frameTimer();
    frameTimer() = FrameTimer(fakeClock);
    // 61 frames of 1/60 s, each drawing the recording driver's 2 triangles:
    // the first second is over after the 60th or the 61st.
    for (int i = 0; i < 61; ++i) {
        // The rate stays at 0 until a full second has passed. At i = 59 the clock has moved 59 *
        // 16667 = 983353 microseconds, still short; at i = 60 it stands at 1000020, so the rate
        // may already be set and is not checked.
        if (i < 60) {
            EXPECT_EQ(0.0f, gfx.rendererItem(0).stats.trianglesPerSecond) << "frame " << i;
        }
        // The clock moves before the tick and the tick comes before the update, so each frame is
        // counted at its new time.
        s_fakeNow += 16667;
        frameTimer().tick(0, false);
        gfx.update();
    }
    frameTimer() = saved;
    // Two triangles a frame over 60 frames is 120 a second. The tolerance of 1 takes in the
    // rounding of the frame time to 16667, whether the second closes after 60 or 61 frames.
    EXPECT_NEAR(2.0f * 60.0f, gfx.rendererItem(0).stats.trianglesPerSecond, 1.0f);
    controls[0].destroyRenderer();
}

}  // namespace
