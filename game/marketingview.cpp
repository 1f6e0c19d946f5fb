#include "game/marketingview.h"

#include "engine/platform/ios/shell/ios_appdelegate.h"
#include "marketing/mqcontentview.h"
#include "marketing/web/mqplatformwebview.h"
#include "platform/foundation/deviceinfo.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/timer.h"
#include "platform/web/webview.h"
#include "platform/window/window.h"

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

}  // namespace

void installMarketingContentView()
{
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
    const MQWebView::Maker make = MQPlatformWebView::maker(host);
    MQWebView::setMaker([make]() -> std::unique_ptr<MQWebView> {
        followShell();
        s_webStarted = true;
        return make();
    });
    static pf::Timer s_frames = pf::Timer::schedule(pf::RunLoop::main(), 0.001, true, everyFrame);
}
