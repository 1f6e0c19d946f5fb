/*
 * Turns the shell's life and orientation notices into calls on the GL view, the platform services
 * and the engine's call table. The shell's loop calls most methods directly, while memory warnings
 * come through a notification observer that lives as long as the delegate. Activation and
 * resignation mirror each other, starting and stopping the view's animation around a shared active
 * flag. An orientation is filtered first, then handed to the view, the keypad and the graphics
 * driver.
 */
#include "shell/ios_appdelegate.h"

#include <cstdio>

#include "engine/platform/application.h"
#include "engine/platform/enmainmemory.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/psanalytics.h"
#include "platform/foundation/memorywarning.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/gl/glview.h"
#include "platform/window/window.h"
#include "shell/ios_eaglview.h"
#include "shell/ios_enginecalls.h"

namespace {

iOS_AppDelegate* s_delegate = nullptr;

}  // namespace

iOS_AppDelegate::iOS_AppDelegate(pw::Window* window, iOS_EAGLView* glView)
    : m_window(window), m_glView(glView), m_oldOrient(0), m_lastValidOrientation(0), m_active(false)
{
    s_delegate = this;
    // The callback captures this, so the token is kept for the destructor to remove it before the
    // object goes away.
    m_memoryObserver = pf::NotificationCenter::defaultCenter().addObserver(pf::MemoryWarning::kNotification, nullptr,
        [this](const pf::Notification&) { applicationDidReceiveMemoryWarning(); });
}

iOS_AppDelegate::~iOS_AppDelegate()
{
    pf::NotificationCenter::defaultCenter().removeObserver(m_memoryObserver);
    // A delegate made later may have taken the slot; only the current one clears it.
    if (s_delegate == this)
        s_delegate = nullptr;
}

iOS_AppDelegate* iOS_AppDelegate::s_instance()
{
    return s_delegate;
}

// Without a view the result is -3, which the caller treats as a failed start like any other
// nonzero code.
int iOS_AppDelegate::didFinishLaunching()
{
    // No status bar to hide on a desktop. The orientation arrives as events.
    return m_glView ? m_glView->initializeGame() : -3;
}

void iOS_AppDelegate::applicationWillResignActive()
{
    m_active = false;
    ps_applicationWillResignActive();
    // The animation is stopped before the server is saved.
    if (m_glView)
        m_glView->stopAnimation();
    const iOS_EngineCalls& engine = iOS_engineCalls();
    if (engine.engineExists())
        engine.saveServer();
}

void iOS_AppDelegate::applicationDidBecomeActive()
{
    m_active = true;
    // The screen stays on unless the machine runs on its battery.
    pw::Window::setIdleTimerDisabled(pw::Window::batteryState() != pw::BATTERY_UNPLUGGED);
    // The notice, and the marketing client's open request.
    ps_applicationDidBecomeActive();
    if (m_glView)
        m_glView->startAnimation();
    // The clients are paused on activation, not on resigning, and so at the first activation after
    // launch too if the engine exists by then.
    const iOS_EngineCalls& engine = iOS_engineCalls();
    if (engine.engineExists())
        engine.pauseClients();
}

int iOS_AppDelegate::applicationWillTerminate()
{
    // The game is saved and ended before the end-of-session report, which
    // may wait for a slow server: a kill during that wait costs no play.
    const int code = m_glView ? m_glView->shutdownGame() : 0;
    ps_applicationWillTerminate();
    return code;
}

void iOS_AppDelegate::applicationDidReceiveMemoryWarning()
{
    Application* application = iOS_engineCalls().application();
    psAnalytics* analytics = application ? application->analytics() : nullptr;
    if (!analytics)
        return;
    const size_t inUse = static_cast<const enMainMemory*>(memoryManager())->getBytesInUse();
    // Both buffers outlive the log call below, so the parameters may point into them.
    char applicationBytes[256];
    char textureBytes[256];
    ps_formatThousands(static_cast<int64_t>(inUse), applicationBytes, sizeof(applicationBytes));
    ps_formatThousands(m_glView ? m_glView->getTotalTextureMemory() : 0, textureBytes, sizeof(textureBytes));
    psAnalyticsParams parameters;
    parameters.append(psAnalyticsParam {"Application", applicationBytes});
    parameters.append(psAnalyticsParam {"Texture", textureBytes});
    analytics->logEventWithParameters("Low Memory Warning", parameters);
}

bool iOS_AppDelegate::setNewOrientation(int orientation, bool fromInit)
{
    if (orientation != pg::GLView::LANDSCAPE_LEFT && orientation != pg::GLView::LANDSCAPE_RIGHT)
        return false;
    // Left gives 90 degrees and right -90; the scales are the same for both.
    const float rotation = orientation == pg::GLView::LANDSCAPE_LEFT ? kLandscapeRotation : -kLandscapeRotation;
    if (m_glView)
        m_glView->setTarget(rotation, kLandscapeScaleX, kLandscapeScaleY, fromInit);
    m_lastValidOrientation = orientation;
    return true;
}

void iOS_AppDelegate::orientationChanged(int orientation)
{
    if (orientation == m_oldOrient)
        return;
    // A rejected orientation leaves m_oldOrient alone: left, portrait, left again does nothing on
    // the third call. The first accepted one finds 0 there and so passes fromInit as true.
    if (!setNewOrientation(orientation, m_oldOrient == 0))
        return;
    m_oldOrient = orientation;
    if (m_glView && m_glView->keypadController())
        m_glView->keypadController()->didChangeOrientation(m_glView->pacer().now());
    // The graphics driver turns its scissor boxes by the view's orientation.
    if (pg::GLView* view = pg::GLView::s_main())
        view->setOrientation(orientation);
}
