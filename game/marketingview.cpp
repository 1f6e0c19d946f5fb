#include "game/marketingview.h"

#include <signal.h>

#include "marketing/mqcontentview.h"
#include "marketing/mqoverlayview.h"
#include "marketing/mqpublishercontentrequest.h"
#include "marketing/web/mqplatformbutton.h"
#include "marketing/web/mqplatformwebview.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/memorywarning.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/timer.h"
#include "platform/gl/glview.h"
#include "platform/web/webview.h"
#include "platform/window/window.h"
#include "shell/ios_appdelegate.h"
#include "shell/ios_eaglview.h"

namespace {

// The toolkit starts with the first page; until then nothing is pumped.
bool s_webStarted = false;

pw::Window* gameWindow()
{
    iOS_AppDelegate* delegate = iOS_AppDelegate::s_instance();
    return delegate ? delegate->window() : nullptr;
}

// The game runs landscape; the client lays its pages out in the
// orientation the shell last took.
int shellOrientation()
{
    iOS_AppDelegate* delegate = iOS_AppDelegate::s_instance();
    const int orientation = delegate ? delegate->lastValidOrientation() : 0;
    return orientation == 3 || orientation == 4 ? orientation : 3;
}

void followShell()
{
    const int orientation = shellOrientation();
    if (orientation == pf::DeviceInfo::interfaceOrientation())
        return;
    pf::DeviceInfo::setInterfaceOrientation(orientation);
    pf::NotificationCenter::defaultCenter().post(kMQDeviceOrientationDidChangeNotification);
}

// Once a frame: the main run loop turns between frames.
void everyFrame()
{
    followShell();
    if (s_webStarted)
        platform::WebView::pump();
}

// The overlay dims the game's picture as the window shows it; the pages and
// the close button float above in windows of their own.
void dimUnder(const MQOverlayView* shown)
{
    if (pg::GLView* view = pg::GLView::s_main())
        view->setCover(shown ? float(shown->whiteLevel) : 0.0f, shown ? float(shown->alpha) : 0.0f);
}

// While a unit shows, its overlay holds the game's input back. Escape
// closes the unit as its close button does, once that button shows. The
// keyboard going to the unit's page leaves the game active.
bool overlayTakes(const pw::Event& event)
{
    if (!MQOverlayView::topShown())
        return false;
    if (event.type == pw::Event::FOCUS_LOST)
        return s_webStarted && platform::WebView::pageHasKeyboard();
    if (event.type == pw::Event::KEY && event.down && event.key == 1)
        MQPublisherContentRequest::dismissFromEscape();
    return marketingOverlayHolds(event);
}

// SIGUSR1 stands for the system's memory warning: idle content views are
// dropped, and the engine hears it as it would hear the system's.
void watchMemoryWarnings()
{
    pf::MemoryWarning::watchSignal(SIGUSR1);
}

}  // namespace

void installMarketingContentView()
{
    watchMemoryWarnings();
    pf::DeviceInfo::setInterfaceOrientation(shellOrientation());
    MQPlatformWebView::Host host;
    host.window = [] {
        void* display = nullptr;
        unsigned long window = 0;
        pw::Window* game = gameWindow();
        return game && game->nativeX11(&display, &window) ? window : 0UL;
    };
    host.pictureRect = [](int* x, int* y, int* w, int* h) {
        *x = *y = *w = *h = 0;
        if (pw::Window* game = gameWindow())
            game->pictureRect(x, y, w, h);
    };
    host.escape = [] { MQPublisherContentRequest::dismissFromEscape(); };
    const MQWebView::Maker make = MQPlatformWebView::maker(host);
    MQWebView::setMaker([make]() -> std::unique_ptr<MQWebView> {
        followShell();
        s_webStarted = true;
        return make();
    });
    const MQNativeButton::Maker makeButton = MQPlatformButton::maker(host);
    MQNativeButton::setMaker([makeButton]() -> std::unique_ptr<MQNativeButton> {
        s_webStarted = true;
        return makeButton();
    });
    MQOverlayView::setPresenter(dimUnder);
    iOS_EAGLView::s_setInputFilter(overlayTakes);
    static pf::Timer s_frames = pf::Timer::schedule(pf::RunLoop::main(), 0.001, true, everyFrame);
}
