/*
 * Runs the game at one frame per pacer tick and carries it from launch to shut-down. A view is
 * built with its renderer and keypad, initializeGame starts the engine and the pacer, and drawView
 * then ticks the keypad, the application and the easing until the application reports its end or
 * shutdownGame forces it. Three flags, m_gameRunning, m_loopEnded and m_shutDown, record how far
 * this has gone, so the engine's endLoop and shutdown are each called at most once. The screen's
 * rotation and scale ease beside this: setTarget stores the two ends and easeStep moves between
 * them.
 */
#include "shell/ios_eaglview.h"

#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "shell/ios_enginecalls.h"

namespace {

// A timer fires every interval x 1/60 s where there is no display link.
const double kTimerUnit = 0.016666666666666666;

}  // namespace

// The frame count starts at EASE_FRAMES, which easeStep takes as finished, so nothing eases before
// the first setTarget.
iOS_EAGLView::iOS_EAGLView()
    : m_renderer(nullptr),
      m_animating(false),
      m_displayLinkSupported(false),
      m_animationFrameInterval(1),
      m_refreshRate(0),
      m_offsetX(0.0f),
      m_offsetY(0.0f),
      m_targetRotation(0.0f),
      m_lastTargetRotation(0.0f),
      m_currentRotation(0.0f),
      m_targetScaleX(1.0f),
      m_lastTargetScaleX(1.0f),
      m_currentScaleX(1.0f),
      m_targetScaleY(1.0f),
      m_lastTargetScaleY(1.0f),
      m_currentScaleY(1.0f),
      m_targetFrameCount(EASE_FRAMES),
      m_inpMgr(nullptr),
      m_stick(),
      m_frames(0),
      m_gameRunning(false),
      m_loopEnded(false),
      m_shutDown(false),
      m_exitCode(0)
{
}

bool iOS_EAGLView::initKeypad()
{
    m_keypadDelegate.reset(new iOS_KeyPadDelegate());
    m_keypadDelegate->setView(this);
    // The controller holds a plain pointer to the delegate, so the delegate is made first. It is
    // also declared first in the class, so it is destroyed after the controller.
    m_keypadController.reset(new iOS_KeyPadController(m_keypadDelegate.get()));
    return true;
}

iOS_EAGLView* iOS_EAGLView::initWithLayer(const iOS_EAGLLayer& layer, int refreshRate)
{
    iOS_EAGLView* view = new iOS_EAGLView();
    view->m_renderer = iOS_ES1Renderer::init(layer);
    if (!view->m_renderer || !view->initKeypad()) {
        delete view;
        return nullptr;
    }
    view->m_refreshRate = refreshRate;
    // A rate of 0 or less selects the timer, which keeps startAnimation from dividing by it.
    view->m_displayLinkSupported = refreshRate > 0;
    view->showRotation();
    return view;
}

iOS_EAGLView::~iOS_EAGLView()
{
    delete m_renderer;
}

int iOS_EAGLView::initializeGame()
{
    const int result = iOS_engineCalls().initialize();
    if (result != 0)
        return result;
    // Set only on success. After a failure drawView finds no application to tick, and shutdownGame
    // skips the quit but still ends the loop and shuts the engine down.
    m_gameRunning = true;
    startAnimation();
    return 0;
}

int iOS_EAGLView::shutdownGame()
{
    const iOS_EngineCalls& engine = iOS_engineCalls();
    stopAnimation();
    if (m_gameRunning && !m_loopEnded) {
        engine.quitClients();
        // Frames run without waiting for the display until the clients
        // end; a client that never ends must not keep the program alive.
        if (Application* application = engine.application()) {
            // The quit goes out once before the loop and again after frames 60, 120 and so on to
            // 540. At frame 600 the limit breaks the loop before another is sent.
            int frames = 0;
            // Counted as frames, so a fixed-step clock (which reads the
            // frame count) lets the quitting transitions run their time.
            while ((++m_frames, ps_tickApplication(application) == 0)) {
                if (++frames >= QUIT_FRAME_LIMIT) {
                    logWarning("iOS_EAGLView::shutdownGame(): The clients did not end within %d frames.\f", frames);
                    break;
                }
                if (frames % QUIT_RESEND_FRAMES == 0)
                    engine.quitClients();
            }
        }
    }
    // Also after a failed start: whatever it made is released.
    if (!m_loopEnded) {
        m_loopEnded = true;
        engine.endLoop();
    }
    if (!m_shutDown) {
        m_shutDown = true;
        // The code is kept, so a later call returns the same one without reaching the engine
        // again.
        m_exitCode = engine.shutdown();
    }
    return m_exitCode;
}

void iOS_EAGLView::drawView()
{
    // Nothing more runs once the loop has ended, the easing neither.
    if (m_loopEnded)
        return;
    if (m_keypadController)
        m_keypadController->tick(m_pacer.now());
    const iOS_EngineCalls& engine = iOS_engineCalls();
    // Until initializeGame has succeeded there is no application here, and a tick runs just the
    // keypad and the easing.
    Application* application = m_gameRunning ? engine.application() : nullptr;
    if (application) {
        // Counted before the hook and the tick, so the first frame is number 1 for both.
        ++m_frames;
        if (m_frameHook)
            m_frameHook(m_frames);
        // A result of 1 means the game ended by itself. The engine is left for shutdownGame to
        // shut down, which sees m_loopEnded and sends no quit.
        if (ps_tickApplication(application) == 1) {
            stopAnimation();
            m_loopEnded = true;
            engine.endLoop();
            return;
        }
    }
    easeStep();
}

// Holds for the first ticks (count -9 to 0), moves linearly (1 to 9) and
// lands on the target at 10.
void iOS_EAGLView::easeStep()
{
    if (m_targetFrameCount > EASE_FRAMES - 1)
        return;
    ++m_targetFrameCount;
    // The target is copied, not interpolated, so no rounding error stays behind, and the start
    // values are ready for the next ease.
    if (m_targetFrameCount == EASE_FRAMES) {
        m_currentRotation = m_lastTargetRotation = m_targetRotation;
        m_currentScaleX = m_lastTargetScaleX = m_targetScaleX;
        m_currentScaleY = m_lastTargetScaleY = m_targetScaleY;
    } else if (m_targetFrameCount >= 0) {
        // At count 0 t is 0 and the picture still stands. Turning from 0 to 90 degrees, count 5
        // gives t = 0.5 and 45 degrees.
        const float t = static_cast<float>(m_targetFrameCount) / static_cast<float>(EASE_FRAMES);
        m_currentRotation = m_lastTargetRotation + t * (m_targetRotation - m_lastTargetRotation);
        m_currentScaleX = m_lastTargetScaleX + t * (m_targetScaleX - m_lastTargetScaleX);
        m_currentScaleY = m_lastTargetScaleY + t * (m_targetScaleY - m_lastTargetScaleY);
    }
    showRotation();
}

void iOS_EAGLView::setTarget(float rotation, float scaleX, float scaleY, bool fromInit)
{
    // At the start there is nothing to ease from: all values jump to the target and the count is
    // set to finished.
    if (fromInit) {
        m_targetRotation = m_lastTargetRotation = m_currentRotation = rotation;
        m_targetScaleX = m_lastTargetScaleX = m_currentScaleX = scaleX;
        m_targetScaleY = m_lastTargetScaleY = m_currentScaleY = scaleY;
        m_targetFrameCount = EASE_FRAMES;
    } else {
        // The short way round.
        if (rotation - m_currentRotation > 180.0f)
            m_currentRotation += 360.0f;
        else if (m_currentRotation - rotation > 180.0f)
            m_currentRotation -= 360.0f;
        // Easing starts from what is shown now, so a new target in mid-ease causes no jump. From
        // 350 to 10 degrees the current angle has just become -10, and the turn covers 20 degrees
        // instead of 340.
        m_lastTargetRotation = m_currentRotation;
        m_lastTargetScaleX = m_currentScaleX;
        m_lastTargetScaleY = m_currentScaleY;
        m_targetRotation = rotation;
        m_targetScaleX = scaleX;
        m_targetScaleY = scaleY;
        m_targetFrameCount = -EASE_FRAMES;
    }
    showRotation();
}

// The renderer turns the picture by the rotation; a window turns it back.
void iOS_EAGLView::showRotation()
{
    ps_setScreenRotation(m_currentRotation);
    if (m_renderer)
        m_renderer->context().setPresentRotation(m_currentRotation);
}

void iOS_EAGLView::setAnimationFrameInterval(int interval)
{
    if (interval < 1)
        return;
    m_animationFrameInterval = interval;
    // The pacer takes its period only when it starts, so a running one is restarted to get the new
    // interval.
    if (m_animating) {
        stopAnimation();
        startAnimation();
    }
}

void iOS_EAGLView::startAnimation()
{
    if (m_animating)
        return;
    // An interval of 2 gives 1/30 s on a 60 Hz display. The cast matters: as integers, 1 / 60
    // would be 0.
    const double period = m_displayLinkSupported ? static_cast<double>(m_animationFrameInterval) / m_refreshRate
                                                 : m_animationFrameInterval * kTimerUnit;
    m_pacer.start(period);
    m_animating = true;
}

void iOS_EAGLView::stopAnimation()
{
    if (!m_animating)
        return;
    m_pacer.stop();
    m_animating = false;
}

void iOS_EAGLView::showAgain()
{
    // The context has to be current before the swap, so a failure to make it so shows nothing.
    if (m_gameRunning && !m_shutDown && setCurrentContext())
        swapBuffers();
}

bool iOS_EAGLView::setCurrentContext()
{
    return m_renderer && m_renderer->setCurrentContext();
}

void iOS_EAGLView::swapBuffers()
{
    if (m_renderer)
        m_renderer->swapBuffers();
}

unsigned iOS_EAGLView::getTotalTextureMemory()
{
    return m_renderer ? m_renderer->getTotalTextureMemory() : 0;
}
