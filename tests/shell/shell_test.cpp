/*
 * Runs the shell's entry point against a fake engine and checks frame pacing, the order of engine
 * calls, notices and exit codes. A test usually hangs lambdas on frame numbers and then calls
 * runShell; the fake application's update runs them inside the loop, where they push window events
 * or sample state into locals that are compared once the shell has returned. Hooks have to be set
 * after any resetShellEngine, which throws the earlier engine away with its hooks and trace. Two
 * tests make views directly and drive them by hand, with no shell around them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/gfx/gfxdrivermodule.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/psanalytics.h"
#include "platform/audio/audiosession.h"
#include "platform/audio/outputunit.h"
#include "platform/foundation/appnotices.h"
#include "platform/foundation/memorywarning.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/gl/glview.h"
#include "platform/window/window.h"
#include "shell/ios_appdelegate.h"
#include "shell/ios_eaglview.h"
#include "tests/platform/audio/audiotestdevice.h"
#include "tests/shell/shellfixture.h"

namespace {

const double kFrame = 1.0 / 60.0;

// The event only joins the window's queue here and the shell acts on it later, so a hook that
// pushes cannot expect the effect on its next line. A failed assertion leaves this helper alone;
// the calling hook carries on.
void push(pw::Event::Type type, int orientation = 0)
{
    ASSERT_TRUE(pw::Window::pushEvent(pw::Event {type, orientation}));
}

// Dereferences the delegate unchecked, so call it only while the shell runs, from a frame hook or
// from onWait.
iOS_EAGLView& shellView()
{
    return *iOS_AppDelegate::s_instance()->glView();
}

// Counts the application's life notices while alive.
class NoticeCounter {
public:
    // Each observer appends its notice's name and a space, so comparing the string checks the
    // order of the notices as well as their number.
    NoticeCounter()
    {
        for (const char* name :
            {pf::AppNotices::kDidBecomeActive, pf::AppNotices::kWillResignActive, pf::AppNotices::kWillTerminate})
            m_ids.push_back(pf::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this, name](const pf::Notification&) { seen += std::string(name) + " "; }));
    }
    // The observers capture this and the default centre outlives the test, so every id must be
    // given back before the object goes.
    ~NoticeCounter()
    {
        for (uint64_t id : m_ids)
            pf::NotificationCenter::defaultCenter().removeObserver(id);
    }
    std::string seen;

private:
    std::vector<uint64_t> m_ids;
};

// Probes for OpenGL in SetUp so that a machine without it skips the tests instead of failing them;
// GoogleTest leaves out the body after a skip but still runs TearDown.
class Shell : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        const std::string problem = glProblem();
        if (!problem.empty())
            GTEST_SKIP() << "No OpenGL ES 1.1 context can be made on this machine: " << problem;
    }
};

// The view is made at the screen's pixel size before the engine starts, as
// the application's view, with the OpenGL ES 1 driver ready to bind.
TEST_F(Shell, LaunchMakesTheViewAtThePixelSizeAndTheDriverBinds)
{
    struct Case {
        bool phone, retina;
        int width, height;
    };
    // Sizes are in portrait pixels, and retina doubles both sides: the phone goes from 320 x 480
    // to 640 x 960.
    const Case cases[] = {
        {true, false, 320, 480}, {true, true, 640, 960}, {false, false, 768, 1024}, {false, true, 1536, 2048}};
    for (const Case& c : cases) {
        ps_setDevice(c.phone, c.retina);
        resetShellEngine();
        // Filled in by the hook because the view is gone when runShell returns. The zeros make the
        // expectations below fail if the hook never ran or its assertion left it early.
        int width = 0, height = 0, bound = 0, complete = 0;
        shellEngine().onInitialize = [&] {
            pg::GLView* view = pg::GLView::s_main();
            ASSERT_NE(nullptr, view);
            width = view->width();
            height = view->height();
            bound = ios_gfxsubsystem();
            complete = gfxGetDriverModule() ? gfxGetDriverModule()->isComplete() : 0;
            // Unbound before the hook ends, so that the next case has to bind the driver for its
            // own view.
            gfxUnbindDriver();
        };
        // 7 is what the fake engine's shutdown returns; seeing it here shows that the shell passes
        // the engine's exit code through.
        EXPECT_EQ(7, runShell(1));
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_EQ(c.width, width) << what;
        EXPECT_EQ(c.height, height) << what;
        EXPECT_EQ(1, bound) << what;
        EXPECT_EQ(1, complete) << what;
        EXPECT_EQ(nullptr, pg::GLView::s_main()) << "the view goes with the shell";
    }
}

// Frames follow the timer of 1/60 s on the injected clock; each presents.
TEST_F(Shell, PacesFramesAndPresentsEachOne)
{
    int presents = 0;
    // Sampled inside the last frame, since no view is left afterwards. The fake presents before it
    // runs the hook, so frame 6 is already counted.
    shellEngine().application.atFrame[6] = [&] { presents = static_cast<int>(pg::GLView::s_main()->presentCount()); };
    EXPECT_EQ(7, runShell(6));
    EXPECT_EQ(6 + 2, shellEngine().application.updates) << "six frames, then two for the clients to quit";
    EXPECT_EQ(6, presents);
    // The layout pass runs the first frame at once; five more a frame apart.
    EXPECT_NEAR(5 * kFrame, waited, 1e-9);
    // Reaching the frame limit goes through the clients' quit sequence, so "quit" stands before
    // "endLoop" just as it does after a quit event.
    const std::vector<std::string> expected = {"initialize", "pause", "quit", "endLoop", "shutdown"};
    EXPECT_EQ(expected, shellEngine().trace);
}

// With the fixed step frames follow each other without waiting, and the
// engine's frame clock advances by a sixtieth of a second per frame.
TEST_F(Shell, FixedStepFramesAreEachASixtiethOfGameTime)
{
    std::vector<uint64_t> deltas;
    for (int frame = 1; frame <= 120; ++frame)
        shellEngine().application.atFrame[frame] = [&deltas] {
            frameTimer().tick(0, false);  // as the engine's update does
            deltas.push_back(frameTimer().delta());
        };
    // Built by hand because runShell has no way to ask for the fixed step, and because its wait
    // would hide whether the shell waited at all.
    iOS_ShellOptions options;
    options.maxFrames = 120;
    options.fixedStep = true;
    bool waited = false;
    options.wait = [&waited](double) { waited = true; };
    EXPECT_EQ(7, iOS_ApplicationMain(options));
    ASSERT_EQ(120u, deltas.size());
    uint64_t sum = 0;
    for (uint64_t delta : deltas) {
        // A sixtieth of a second is 16666.67 microseconds, so whole deltas have to mix both
        // values: 80 of 16667 and 40 of 16666 make exactly 2000000. A constant 16666 would fall 80
        // microseconds short over the run.
        EXPECT_TRUE(delta == 16666 || delta == 16667) << delta;
        sum += delta;
    }
    EXPECT_EQ(2000000u, sum) << "120 frames are two seconds";
    EXPECT_FALSE(waited) << "nothing waits for the display";
}

// Frames drawn while a loader thread works take wall time the frame limit
// must not spend: the limit counts the frames played after it.
TEST_F(Shell, FixedStepFramesWhileTheGameLoadsDoNotCountTowardsTheLimit)
{
    iOS_ShellOptions options;
    options.maxFrames = 100;
    options.fixedStep = true;
    options.wait = [](double) {};
    EXPECT_EQ(7, iOS_ApplicationMain(options));
    // Copied out because the reset below deletes the application. It includes the quit sequence's
    // frames, which the second run plays too, so the difference between the runs is the loading
    // frames alone.
    const int played = shellEngine().application.updates;
    EXPECT_EQ(std::string::npos, log.plain.find("while loading"));

    resetShellEngine();
    // Taken only after the reset; a reference from before it would point into the deleted engine.
    ShellApplication& app = shellEngine().application;
    // True while the update count is 10 to 39, which makes 30 frames that the limit of 100 must
    // leave out.
    shellEngine().loading = [&app] { return app.updates >= 10 && app.updates < 40; };
    EXPECT_EQ(7, iOS_ApplicationMain(options));
    EXPECT_EQ(played + 30, app.updates);
    EXPECT_NE(std::string::npos, log.plain.find(" frames, 30 of them while loading.")) << log.plain;
}

// Checks the pacer on the test's own clock. A display link rate of 0 falls back to the timer of
// 1/60 s, while 120 makes the period the frame interval divided by that rate.
TEST_F(Shell, FrameIntervalTimerAndDisplayLink)
{
    pw::FramePacer::Clock clock = [this] { return now; };
    const iOS_EAGLLayer layer = {nullptr, 8, 8};
    std::unique_ptr<iOS_EAGLView> timer(iOS_EAGLView::initWithLayer(layer, 0));
    ASSERT_NE(nullptr, timer);
    timer->pacer().setClock(clock);
    EXPECT_FALSE(timer->displayLinkSupported());
    EXPECT_EQ(0, timer->initializeGame());
    EXPECT_TRUE(timer->isAnimating());
    EXPECT_DOUBLE_EQ(kFrame, timer->pacer().period());
    // Moves the clock into the running period. About 0.0067 s should then be left; a restart would
    // put the next frame a full 0.0167 s away.
    now += 0.01;
    timer->startAnimation();
    EXPECT_NEAR(kFrame - 0.01, timer->pacer().timeUntilNext(), 1e-12) << "a running loop is not started twice";
    timer->setAnimationFrameInterval(2);
    EXPECT_DOUBLE_EQ(2 * kFrame, timer->pacer().period()) << "restarted at every second refresh";
    // Intervals below 1 are ignored, so the 2 set before stays in force.
    timer->setAnimationFrameInterval(0);
    timer->setAnimationFrameInterval(-3);
    EXPECT_EQ(2, timer->animationFrameInterval());
    timer->stopAnimation();
    EXPECT_FALSE(timer->pacer().isRunning());
    timer->setAnimationFrameInterval(3);
    EXPECT_FALSE(timer->isAnimating()) << "a stopped loop stays stopped";
    timer.reset();

    std::unique_ptr<iOS_EAGLView> link(iOS_EAGLView::initWithLayer(layer, 120));
    ASSERT_NE(nullptr, link);
    EXPECT_TRUE(link->displayLinkSupported());
    link->setAnimationFrameInterval(3);
    link->startAnimation();
    // Every third refresh at 120 Hz gives 0.025 s.
    EXPECT_DOUBLE_EQ(3.0 / 120.0, link->pacer().period());
}

// The first landscape orientation snaps; a flip holds ten ticks, moves in
// nine steps and lands at tick 20. Other orientations change nothing.
TEST_F(Shell, OrientationEasesTheRotation)
{
    shellEngine().application.atFrame[1] = [] {
        iOS_AppDelegate& delegate = *iOS_AppDelegate::s_instance();
        iOS_EAGLView& view = shellView();
        EXPECT_EQ(3, delegate.oldOrient()) << "a desktop display stands landscape";
        EXPECT_FLOAT_EQ(90.0f, view.currentRotation());
        EXPECT_FLOAT_EQ(4.0f / 3.0f, view.currentScaleX());
        EXPECT_FLOAT_EQ(0.75f, view.currentScaleY());
        EXPECT_EQ(10, view.targetFrameCount());
    };
    shellEngine().application.atFrame[2] = [] {
        // Orientation 1 must leave the rotation alone, the first 4 starts the flip to -90 degrees,
        // and the second 4 repeats the orientation already taken.
        push(pw::Event::ORIENTATION, 1);
        push(pw::Event::ORIENTATION, 4);
        push(pw::Event::ORIENTATION, 4);
    };
    std::vector<float> rotations;
    // Frames 3 to 24 give 22 samples, the sample at index n coming from frame n + 3, so index 21
    // is the last.
    for (int frame = 3; frame <= 24; ++frame)
        shellEngine().application.atFrame[frame] = [&rotations] { rotations.push_back(ps_getScreenRotation()); };
    // Replaces the hook the loop has just set for frame 24, so it must take that frame's sample
    // itself or one would be missing.
    shellEngine().application.atFrame[24] = [&] {
        rotations.push_back(ps_getScreenRotation());
        EXPECT_EQ(4, iOS_AppDelegate::s_instance()->oldOrient());
        EXPECT_EQ(4, iOS_AppDelegate::s_instance()->lastValidOrientation());
        EXPECT_EQ(4, pg::GLView::s_main()->oldOrient()) << "the driver's scissor follows";
    };
    runShell(24);
    // Frame 3 draws with the rotation left by frame 2's easing step.
    ASSERT_EQ(22u, rotations.size());
    for (int tick = 1; tick <= 21; ++tick) {
        // The half turn of 180 degrees is cut into tenths of 18: tick 11 reads 72, tick 15 reads
        // 0, tick 19 reads -72 and tick 20 lands on -90.
        const float expected = tick <= 10 ? 90.0f : tick >= 20 ? -90.0f : 90.0f - 18.0f * (tick - 10);
        EXPECT_NEAR(expected, rotations[tick], 1e-4f) << "tick " << tick;
    }
}

// Ticks a view by hand, one drawView to a tick, so that the easing can be checked at chosen points
// without the frame loop.
TEST_F(Shell, RotationTakesTheShortWayRound)
{
    const iOS_EAGLLayer layer = {nullptr, 8, 8};
    std::unique_ptr<iOS_EAGLView> view(iOS_EAGLView::initWithLayer(layer, 0));
    ASSERT_NE(nullptr, view);
    ASSERT_EQ(0, view->initializeGame());
    view->setTarget(170.0f, 1.0f, 1.0f, true);
    // From 170 straight to -170 would be 340 degrees. The start is moved by a full turn to -190
    // instead, which looks the same on screen and leaves only 20 degrees to go.
    view->setTarget(-170.0f, 2.0f, 1.0f, false);
    EXPECT_FLOAT_EQ(-190.0f, view->currentRotation());
    // Ten ticks of holding and five of the ten steps reach the halfway point: -190 + 10 = -180
    // degrees, and a scale between 1 and 2 of 1.5.
    for (int tick = 0; tick < 15; ++tick)
        view->drawView();
    EXPECT_FLOAT_EQ(-180.0f, view->currentRotation());
    EXPECT_FLOAT_EQ(1.5f, view->currentScaleX());
    EXPECT_FLOAT_EQ(-180.0f, ps_getScreenRotation());

    // Exactly half a turn is not wrapped, either way.
    view->setTarget(-90.0f, 1.0f, 1.0f, true);
    view->setTarget(90.0f, 1.0f, 1.0f, false);
    EXPECT_FLOAT_EQ(-90.0f, view->currentRotation());
    view->setTarget(90.0f, 1.0f, 1.0f, true);
    view->setTarget(-90.0f, 1.0f, 1.0f, false);
    EXPECT_FLOAT_EQ(90.0f, view->currentRotation());

    // Once the loop has ended a tick moves nothing.
    shellEngine().application.endAtFrame = shellEngine().application.updates + 12;
    // The twelfth update returns 0 and its tick moves nothing, so ten held ticks and one step of
    // 18 degrees leave 72. The other 18 calls must neither turn the view nor end the loop again.
    for (int tick = 0; tick < 30; ++tick)
        view->drawView();
    EXPECT_TRUE(view->loopEnded());
    EXPECT_FLOAT_EQ(90.0f - 18.0f, view->currentRotation()) << "stopped at tick 11";
    EXPECT_EQ(1, shellEngine().count("endLoop"));
}

// Focus lost and gained are the resign and become-active notices; quitting
// is will-terminate.
TEST_F(Shell, WindowFocusBecomesTheLifeNotices)
{
    // Made before the shell starts so that it also hears the first become-active notice, the one
    // sent at launch.
    NoticeCounter notices;
    ShellApplication& app = shellEngine().application;
    app.atFrame[1] = [] { push(pw::Event::FOCUS_GAINED); };  // already active: nothing
    app.atFrame[2] = [] { push(pw::Event::FOCUS_LOST); };
    bool regained = false;
    // With the loop stopped no frame hook runs, so the event that wakes the shell has to come from
    // the wait callback. The flag keeps it to one push even if the shell waits again before taking
    // the event.
    onWait = [&](double seconds) {
        if (!shellView().isAnimating() && !regained) {
            EXPECT_DOUBLE_EQ(0.1, seconds) << "inactive, the shell only listens";
            EXPECT_EQ(1, shellEngine().count("save"));
            regained = true;
            push(pw::Event::FOCUS_GAINED);
        }
    };
    app.atFrame[4] = [] { push(pw::Event::QUIT); };
    // A limit of 0 means no limit, so only the quit pushed at frame 4 ends this run.
    EXPECT_EQ(7, runShell(0));
    EXPECT_TRUE(regained);
    const std::vector<std::string> expected = {"initialize", "pause", "save", "pause", "quit", "endLoop", "shutdown"};
    EXPECT_EQ(expected, shellEngine().trace);
    const std::string active = pf::AppNotices::kDidBecomeActive, resign = pf::AppNotices::kWillResignActive,
                      end = pf::AppNotices::kWillTerminate;
    EXPECT_EQ(active + " " + resign + " " + active + " " + end + " ", notices.seen);
}

TEST_F(Shell, QuitEndsTheLoopThroughTheClients)
{
    ShellApplication& app = shellEngine().application;
    app.atFrame[3] = [] { push(pw::Event::QUIT); };
    // The fake's update returns 1 for four quitting frames and 0 on the fifth, hence the five
    // below.
    app.quitFrames = 4;
    EXPECT_EQ(7, runShell(0));
    EXPECT_EQ(3 + 5, app.updates) << "three frames, then the clients' last five";
    EXPECT_EQ(1, shellEngine().count("quit"));
    EXPECT_EQ(1, shellEngine().count("endLoop"));
    EXPECT_EQ(1, shellEngine().count("shutdown"));
}

// A game that ends its own loop ends the program: no quit sequence and no
// second end of the loop.
TEST_F(Shell, TheGameEndingItsLoopEndsTheProgram)
{
    NoticeCounter notices;
    // The fourth update returns 0 without a quit having been asked for, so the trace must hold no
    // "quit".
    shellEngine().application.endAtFrame = 4;
    EXPECT_EQ(7, runShell(0));
    EXPECT_EQ(4, shellEngine().application.updates);
    const std::vector<std::string> expected = {"initialize", "pause", "endLoop", "shutdown"};
    EXPECT_EQ(expected, shellEngine().trace);
    EXPECT_EQ(std::string(pf::AppNotices::kDidBecomeActive) + " " + pf::AppNotices::kWillTerminate + " ", notices.seen);
}

// The end-of-session report may wait seconds for its server: the clients
// quit (saving the game) and the engine ends before it goes out, whether
// the loop ended by a quit or by the game itself.
TEST_F(Shell, TheGameIsSavedAndEndedBeforeTheSessionEndIsReported)
{
    struct Case {
        int endAtFrame;
        std::vector<std::string> expected;
    };
    const Case cases[] = {{0, {"initialize", "pause", "quit", "endLoop", "shutdown", "report"}},
        {4, {"initialize", "pause", "endLoop", "shutdown", "report"}}};
    for (const Case& c : cases) {
        resetShellEngine();
        shellEngine().application.endAtFrame = c.endAtFrame;
        // Writes into the engine's own trace, which puts the notice in one sequence with the
        // engine calls and lets a single comparison prove that it comes after "shutdown".
        const uint64_t observer = pf::NotificationCenter::defaultCenter().addObserver(pf::AppNotices::kWillTerminate,
            nullptr, [](const pf::Notification&) { shellEngine().trace.push_back("report"); });
        // The first case quits at the limit of 3 frames; the second has no limit and stops because
        // its game ends the loop at frame 4.
        EXPECT_EQ(7, runShell(c.endAtFrame ? 0 : 3));
        // Left in place, this observer would add a second "report" to the next case's trace.
        pf::NotificationCenter::defaultCenter().removeObserver(observer);
        EXPECT_EQ(c.expected, shellEngine().trace) << "ended at frame " << c.endAtFrame;
    }
}

// The quit sequence gives the clients a bounded number of frames.
TEST_F(Shell, AClientThatNeverQuitsCannotHangTheProgram)
{
    // Once quitting, a negative quitFrames makes the fake's update return 1 for ever, so only the
    // shell's own limit can end the run.
    shellEngine().application.quitFrames = -1;
    EXPECT_EQ(7, runShell(2));
    EXPECT_EQ(2 + iOS_EAGLView::QUIT_FRAME_LIMIT, shellEngine().application.updates);
    EXPECT_EQ(1, shellEngine().count("endLoop"));
    EXPECT_NE(std::string::npos, log.plain.find("did not end within 600 frames"));
}

// A screen that takes the quit for its own "Quit" (the stage map's goes to
// the main menu) gets it again each second until the clients end.
TEST_F(Shell, AQuitTakenByAScreenGoesAgainUntilTheClientsEnd)
{
    ShellApplication& app = shellEngine().application;
    app.quitsTaken = 2;
    app.quitFrames = 3;
    EXPECT_EQ(7, runShell(2));
    EXPECT_EQ(3, shellEngine().count("quit"));
    // Two normal frames, then a full resend interval after each of the two quits that were taken,
    // then the four frames quitFrames = 3 needs after the third quit.
    EXPECT_EQ(2 + 2 * iOS_EAGLView::QUIT_RESEND_FRAMES + 4, app.updates);
    EXPECT_EQ(std::string::npos, log.plain.find("did not end within"));
}

// The start result decides the exit code: -3 and -4 give 1 whatever shutdown returns, while -5
// lets the fake's 7 through. The loop is still ended and the engine shut down each time, but the
// clients are never paused or told to quit.
TEST_F(Shell, AFailedStartRunsNoFrameAndReleasesWhatItMade)
{
    struct Case {
        int started, exitCode;
    };
    for (const Case c : {Case {-3, 1}, Case {-4, 1}, Case {-5, 7}}) {
        resetShellEngine();
        shellEngine().initializeResult = c.started;
        EXPECT_EQ(c.exitCode, runShell(3)) << c.started;
        EXPECT_EQ(0, shellEngine().application.updates) << c.started;
        const std::vector<std::string> expected = {"initialize", "endLoop", "shutdown"};
        EXPECT_EQ(expected, shellEngine().trace) << c.started;
    }
}

pau::Status renderSilence(void*, uint32_t, void* buffer, uint32_t bytes)
{
    std::memset(buffer, 0, bytes);
    return pau::kNoError;
}

// Registered for the route-change property alone, which is why the value can be cast without
// looking at the property.
void keepRouteChange(void* reasons, uint32_t, uint32_t, const void* value)
{
    static_cast<std::vector<int32_t>*>(reasons)->push_back(static_cast<const pau::RouteChange*>(value)->reason);
}

// A device that stops by itself sends the program no event: the frame loop
// polls for it, so the route-change listeners hear of it within a frame.
// SDL's disk device writing to /dev/full stops at its first buffer.
TEST_F(Shell, TheFrameLoopFindsADeviceThatStoppedByItself)
{
    pau_test::DiskDevice full("/dev/full");
    pau::AudioSession::reset();
    std::vector<int32_t> reasons;
    ASSERT_EQ(pau::kNoError, pau::AudioSession::initialize(nullptr, nullptr));
    ASSERT_EQ(
        pau::kNoError, pau::AudioSession::addPropertyListener(pau::kPropertyRouteChange, keepRouteChange, &reasons));
    pau::OutputUnit* unit = nullptr;
    ASSERT_EQ(pau::kNoError, pau::OutputUnit::create(&unit));
    pau::StreamFormat format;
    format.sampleRate = 48000;
    format.formatID = pau::kFormatLinearPCM;
    format.formatFlags = pau::kFormatFlagSignedInteger | pau::kFormatFlagPacked;
    // Two channels of 16 bits make 4 bytes a frame, and with one frame to a packet both sizes are
    // equal. They have to change together with the channel count and sample width.
    format.bytesPerPacket = format.bytesPerFrame = 4;
    format.framesPerPacket = 1;
    format.channelsPerFrame = 2;
    format.bitsPerChannel = 16;
    EXPECT_EQ(pau::kNoError, unit->setStreamFormat(format));
    EXPECT_EQ(pau::kNoError, unit->setRenderCallback(renderSilence, nullptr));
    EXPECT_EQ(pau::kNoError, unit->initialize());
    EXPECT_EQ(pau::kNoError, unit->start());
    // The device has to be lost before the shell starts. The unit knows of it by now, yet the
    // listener has heard nothing, so whatever arrives later comes from the running shell.
    EXPECT_TRUE(pau_test::waitFor([unit] { return unit->isDeviceLost(); }));
    EXPECT_TRUE(reasons.empty());

    size_t heard = 0;
    // Read during the loop, because a count taken after runShell could not tell a report made by a
    // frame from one made while shutting down.
    shellEngine().application.atFrame[2] = [&] { heard = reasons.size(); };
    EXPECT_EQ(7, runShell(2));
    EXPECT_GE(heard, 1u) << "told by the second frame";
    ASSERT_FALSE(reasons.empty());
    EXPECT_EQ(pau::kRouteChangeOldDeviceUnavailable, reasons[0]);
    EXPECT_EQ(pau::kNoError, pau::OutputUnit::dispose(unit));
    pau::AudioSession::reset();
}

// Keeps the one kind of event the low-memory report uses as plain text. The parameters are
// appended as key=value; in list order and never cleared, so a second report would show up as
// repeated keys.
class RecordingAnalytics : public psAnalytics {
public:
    int start() override { return 1; }
    void logEvent(const char*) override { }
    void logEventWithParameters(const char* name, const psAnalyticsParams& parameters) override
    {
        event = name;
        for (auto* n = parameters.head(); n; n = n->next)
            params += std::string(n->value.key) + "=" + n->value.value + ";";
    }
    void logEventWithParameter(const char*, const char*, const char*) override { }
    void logTimedEvent(const char*) override { }
    void endTimedEvent(const char*) override { }
    void endTimedEventWithParameters(const char*, const psAnalyticsParams&) override { }
    std::string event, params;
};

// The system's low-memory event (SDL_APP_LOWMEMORY) posts the same notice
// SIGUSR1 does: the content views' pool empties on it, the delegate reports.
TEST_F(Shell, MemoryWarningReportsBothHeapsToAnalytics)
{
    int notices = 0;
    const uint64_t observer = pf::NotificationCenter::defaultCenter().addObserver(
        pf::MemoryWarning::kNotification, nullptr, [&notices](const pf::Notification&) { ++notices; });
    shellEngine().application.atFrame[1] = [] { push(pw::Event::LOW_MEMORY); };
    runShell(3);  // without analytics nothing is reported, and nothing breaks
    pf::NotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_EQ(1, notices);

    // A fresh engine restarts the update count, without which the hook for frame 1 would not run
    // again.
    resetShellEngine();
    RecordingAnalytics analytics;
    shellEngine().application.setAnalytics(&analytics);
    shellEngine().application.atFrame[1] = [] { push(pw::Event::LOW_MEMORY); };
    runShell(3);
    EXPECT_EQ("Low Memory Warning", analytics.event);
    EXPECT_EQ(0u, analytics.params.find("Application=")) << analytics.params;
    EXPECT_NE(std::string::npos, analytics.params.find(";Texture=0;")) << analytics.params;
    // "Application=" is 12 characters long, so this cuts out its value: in
    // "Application=1,234;Texture=0;" the first semicolon is at 17, and the 5 characters from 12 on
    // are "1,234".
    const std::string bytes = analytics.params.substr(12, analytics.params.find(';') - 12);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(std::string::npos, bytes.find_first_not_of("0123456789,")) << bytes;
    // The recorder is a local and dies before TearDown deletes the engine, so the application must
    // let go of the pointer here.
    shellEngine().application.setAnalytics(nullptr);
}

}  // namespace
