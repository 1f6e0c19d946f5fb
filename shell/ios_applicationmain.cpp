#include "shell/ios_applicationmain.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "engine/gfx_gles1/gfxdriver_ogl_es1.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "platform/audio/audiosession.h"
#include "platform/foundation/memorywarning.h"
#include "platform/gl/glview.h"
#include "platform/window/window.h"
#include "shell/ios_appdelegate.h"
#include "shell/ios_apphooks.h"
#include "shell/ios_eaglview.h"
#include "shell/ios_enginecalls.h"
#include "shell/ios_input.h"

namespace {

// While inactive the shell only listens for events, waking now and then.
const double kIdleWait = 0.1;

// The press that brought an inactive window back, whose release the game
// must not see either; NONE: no such press.
struct ActivatingPress {
    pw::Event::Type type = pw::Event::NONE;
    long long id = 0;
    int button = 0;
};
ActivatingPress s_activatingPress;

// Without a window manager a click moves no focus, so a window that lost it
// would hear of nothing that brings it back: a press into an inactive window
// takes the focus itself and makes the application active, as a click into
// a desktop window does. → true when the event is such a press or its release.
bool activatingPress(const pw::Event& event, iOS_AppDelegate& delegate)
{
    ActivatingPress& press = s_activatingPress;
    const bool pointer = event.type == pw::Event::POINTER_DOWN || event.type == pw::Event::POINTER_UP;
    const bool button = event.type == pw::Event::MOUSE_BUTTON && event.button < pw::Event::kWheelUp;
    if (press.type != pw::Event::NONE) {
        const bool release = (pointer && press.type == pw::Event::POINTER_DOWN && event.type == pw::Event::POINTER_UP &&
                                 event.id == press.id) ||
            (button && press.type == pw::Event::MOUSE_BUTTON && !event.down && event.button == press.button);
        if (release)
            press = ActivatingPress();
        return release;
    }
    const bool pressed = (pointer && event.type == pw::Event::POINTER_DOWN) || (button && event.down);
    if (!pressed || delegate.isActive())
        return false;
    press.type = event.type;
    press.id = event.id;
    press.button = event.button;
    pw::Window::takeFocus();
    delegate.applicationDidBecomeActive();
    return true;
}

// → false when the event ends the program.
bool handleEvent(const pw::Event& event, iOS_AppDelegate& delegate)
{
    if (activatingPress(event, delegate))
        return true;
    switch (event.type) {
    case pw::Event::QUIT: return false;
    case pw::Event::FOCUS_GAINED:
        if (!delegate.isActive())
            delegate.applicationDidBecomeActive();
        break;
    case pw::Event::FOCUS_LOST:
        // A view of the application's own over the game may take the keys.
        if (delegate.isActive() && !iOS_EAGLView::s_filterTakes(event))
            delegate.applicationWillResignActive();
        break;
    case pw::Event::ORIENTATION: delegate.orientationChanged(event.orientation); break;
    case pw::Event::LAYOUT: delegate.glView()->layoutSubviews(); break;
    case pw::Event::EXPOSED: delegate.glView()->showAgain(); break;
    case pw::Event::LOW_MEMORY:
        // Posted like SIGUSR1's: the delegate and the content views hear it.
        pf::MemoryWarning::post();
        break;
    default: delegate.glView()->handleInput(event); break;
    }
    return true;
}

// The fixed step's clocks: the game's reads the frames run, less those drawn
// while a loader worked (how many there are depends on the machine, so the
// game must not move on them); the pacer's moves only when the shell would wait.
const iOS_EAGLView* s_fixedStepView = nullptr;
double s_fixedStepSeconds = 0.0;
unsigned int s_loadingFrames = 0;

int64_t fixedStepClock()
{
    const int64_t frames = s_fixedStepView
        ? static_cast<int64_t>(s_fixedStepView->frameCount()) - static_cast<int64_t>(s_loadingFrames)
        : 0;
    return frames * 1000000 / 60;
}

void noSleep(int) { }

// A loader that never ends must not keep a limited run going for ever.
const unsigned int kMaxLoadingFrames = 60 * 60 * 10;

// A desktop display that does not say how it is turned stands landscape.
int initialOrientation()
{
    const int orientation = pw::Window::displayOrientation();
    return orientation == pg::GLView::LANDSCAPE_LEFT || orientation == pg::GLView::LANDSCAPE_RIGHT
        ? orientation
        : static_cast<int>(pg::GLView::LANDSCAPE_LEFT);
}

// Frames and events until something ends the program; → the frames drawn
// while a loader worked under a fixed step.
unsigned int runLoop(const iOS_ShellOptions& options, pw::Window& window, iOS_AppDelegate& delegate)
{
    iOS_EAGLView& view = *delegate.glView();
    const iOS_EngineCalls& engine = iOS_engineCalls();
    // With a fixed step, frames run as fast as the machine allows while a
    // loader thread takes wall time: frames drawn while one works do not
    // count towards the frame limit, so a busy machine plays the same game.
    unsigned int& loadingFrames = s_loadingFrames;
    loadingFrames = 0;
    s_activatingPress = ActivatingPress();
    for (;;) {
        pw::Event event;
        while (window.pollEvent(&event)) {
            if (!handleEvent(event, delegate))
                return loadingFrames;
        }
        if (view.loopEnded())
            return loadingFrames;
        if (options.maxFrames > 0 && view.frameCount() - loadingFrames >= static_cast<unsigned>(options.maxFrames))
            return loadingFrames;
        if (view.pacer().fire()) {
            // Counted before the frame runs, so its game time stands still.
            const bool loading = options.fixedStep && engine.loading && engine.loading() &&
                loadingFrames < kMaxLoadingFrames && view.frameCount() > loadingFrames;
            if (loading)
                ++loadingFrames;
            // A device that stops by itself sends no event; the frame asks.
            pau::AudioSession::pump();
            view.drawView();
            if (loading)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const double next = view.pacer().timeUntilNext();
        const double wait = next < 0.0 ? kIdleWait : next;
        if (options.wait) {
            options.wait(wait);
        } else if (window.waitEvent(&event, wait) && !handleEvent(event, delegate)) {
            return loadingFrames;
        }
    }
}

}  // namespace

unsigned int iOS_gameFrames()
{
    iOS_AppDelegate* delegate = iOS_AppDelegate::s_instance();
    const unsigned int frames = delegate && delegate->glView() ? delegate->glView()->frameCount() : 0;
    return frames > s_loadingFrames ? frames - s_loadingFrames : 0;
}

int iOS_ApplicationMain(const iOS_ShellOptions& options)
{
    const iOS_EngineCalls& engine = iOS_engineCalls();
    int width = 0;
    int height = 0;
    ps_getScreenSize(&width, &height);

    pw::Window window;
    // A display that is there but gives no window is a failed start; no
    // display at all is a headless run.
    if (!window.open(ps_getAppTitle(), width, height) || window.error()[0]) {
        logError("iOS_ApplicationMain(): No window: %s.\f", window.error());
        engine.endLoop();
        engine.shutdown();
        return 1;
    }

    const iOS_EAGLLayer layer = {&window, width, height};
    std::unique_ptr<iOS_EAGLView> view(iOS_EAGLView::initWithLayer(layer, window.refreshRate()));
    if (!view) {
        logError("iOS_ApplicationMain(): The GL view could not be made.\f");
        engine.endLoop();
        const int code = engine.shutdown();
        return code ? code : 1;
    }
    iOS_ShellOptions run = options;
    if (options.fixedStep) {
        s_fixedStepView = view.get();
        s_fixedStepSeconds = 0.0;
        frameTimer() = FrameTimer(fixedStepClock, noSleep);
        run.clock = [] { return s_fixedStepSeconds; };
        run.wait = [](double seconds) { s_fixedStepSeconds += seconds; };
    }
    view->pacer().setClock(run.clock);
    view->setFrameHook(options.beforeFrame);
    // Every hook table, the graphics driver's and the input devices' among
    // them, before the engine starts.
    iOS_installHooks();

    iOS_AppDelegate delegate(&window, view.get());
    const int launched = delegate.didFinishLaunching();
    if (launched != 0) {
        logError("iOS_ApplicationMain(): The game did not start (%d).\f", launched);
        const int code = view->shutdownGame();
        // Without the application's services or a language nothing could
        // run; whatever else ended the start, the program did not run either.
        return launched == -3 || launched == -4 || code == 0 ? 1 : code;
    }
    // The first activation and orientation follow the launch; the layout
    // pass runs the first frame.
    iOS_checkHooks();
    delegate.applicationDidBecomeActive();
    delegate.orientationChanged(initialOrientation());
    view->layoutSubviews();
    const unsigned int loadingFrames = runLoop(run, window, delegate);
    if (loadingFrames)
        logInfo("iOS_ApplicationMain(): Ran %u frames, %u of them while loading.\f", view->frameCount(), loadingFrames);
    else
        logInfo("iOS_ApplicationMain(): Ran %u frames.\f", view->frameCount());
    const int code = delegate.applicationWillTerminate();
    if (options.fixedStep) {
        s_fixedStepView = nullptr;
        frameTimer() = FrameTimer();
    }
    return code;
}
