/*
 * Adapts a platform::WebView to the MQWebView interface. Frame, offset and visibility are kept in
 * points and applied together by place(), which maps them to window pixels through Host::toPixels.
 * Page events arrive through callbacks set in the constructor and go on to the delegate, looked up
 * at each event. A load ends in a finish, a failure or a stop, or else m_loadTimeout reports the
 * failure.
 */
#include "marketing/web/mqplatformwebview.h"

#include "marketing/mqconfiguration.h"
#include "platform/web/webview.h"

#include <cmath>

namespace {

const char* const kWebErrorDomain = "WebKitErrorDomain";

// The first component sits in the top byte: for 0xff800040 a shift of 16 picks 0x80, giving
// 128/255, about 0.5.
float component(uint32_t rgba, int shift)
{
    return float((rgba >> shift) & 0xff) / 255.0f;
}

}  // namespace

MQWebView::Maker MQPlatformWebView::maker(Host host)
{
    return [host]() -> std::unique_ptr<MQWebView> {
        std::unique_ptr<platform::WebView> view = platform::WebView::create();
        if (!view)
            return nullptr;
        return std::unique_ptr<MQWebView>(new MQPlatformWebView(std::move(view), host));
    };
}

MQPlatformWebView::MQPlatformWebView(std::unique_ptr<platform::WebView> view, Host host)
    : m_view(std::move(view)), m_host(std::move(host))
{
    // Without a window to follow the frames are screen coordinates, which is
    // where a new view starts (the web view does not take 0 for "none").
    if (const unsigned long window = m_host.window ? m_host.window() : 0)
        m_view->setHostWindow(window);
    // The page's own background shows until it draws.
    m_view->setBackground(0, 0, 0, 0);
    // With no delegate to ask, the answer is true.
    m_view->onNavigation = [this](const std::string& url) {
        MQWebViewDelegate* listener = delegate();
        return listener ? listener->webViewShouldStartLoad(*this, url) : true;
    };
    m_view->onEscape = m_host.escape;
    m_view->onLoadFinished = [this] {
        // The timer is cancelled before the delegate is told. The delegate may start another load
        // from its callback, and cancelling afterwards would remove that load's timer.
        m_loadTimeout.invalidate();
        if (MQWebViewDelegate* listener = delegate())
            listener->webViewDidFinishLoad(*this);
    };
    m_view->onLoadFailed = [this](const std::string& message) {
        m_loadTimeout.invalidate();
        if (MQWebViewDelegate* listener = delegate())
            listener->webViewDidFailLoad(*this, MQError {kWebErrorDomain, -1, message, nullptr});
    };
}

// The callbacks that capture this are cleared while the object is still whole, so the view cannot
// call into it during teardown.
MQPlatformWebView::~MQPlatformWebView()
{
    m_view->onNavigation = nullptr;
    m_view->onEscape = nullptr;
    m_view->onLoadFinished = nullptr;
    m_view->onLoadFailed = nullptr;
}

// With bounds 480 wide and a picture 960 wide starting at x 100, the scale is 2, so a frame at x
// 10 with width 50 gives x 120 and width 100. An unset pictureRect leaves the size at 0 and yields
// false, with the outputs untouched.
bool MQPlatformWebView::Host::toPixels(const MQRect& frame, const MQRect& bounds, int* x, int* y, int* w, int* h) const
{
    int px = 0, py = 0, pw = 0, ph = 0;
    if (pictureRect)
        pictureRect(&px, &py, &pw, &ph);
    if (bounds.w <= 0 || bounds.h <= 0 || pw <= 0 || ph <= 0)
        return false;
    const double sx = pw / bounds.w, sy = ph / bounds.h;
    *x = px + int(std::lround(frame.x * sx));
    *y = py + int(std::lround(frame.y * sy));
    *w = int(std::lround(frame.w * sx));
    *h = int(std::lround(frame.h * sy));
    return true;
}

// Points of the content view's frame map onto the window's picture, moved
// down by the transform's offset.
void MQPlatformWebView::place()
{
    int px = 0, py = 0, pw = 0, ph = 0;
    if (m_host.pictureRect)
        m_host.pictureRect(&px, &py, &pw, &ph);
    // The offset is added in points, before the mapping, so it scales with the picture.
    const MQRect moved {m_frame.x, m_frame.y + m_offsetY, m_frame.w, m_frame.h};
    platform::WebView::Rect r;
    if (!m_host.toPixels(moved, m_bounds, &r.x, &r.y, &r.w, &r.h))
        return;
    m_view->setFrame(r);
    // A page of no size, or one moved wholly off the picture, is not shown.
    const bool onPicture = r.w > 0 && r.h > 0 && r.y < py + ph && r.x < px + pw;
    // With a picture 640 pixels high at y 0 and bounds 320 high, an offset of 320 puts a page from
    // the top at y 640, which is past the last row, so it is hidden.
    if (m_visible && onPicture)
        m_view->show();
    else
        m_view->hide();
}

void MQPlatformWebView::setFrame(const MQRect& frame, const MQRect& bounds)
{
    m_frame = frame;
    m_bounds = bounds;
    place();
}

void MQPlatformWebView::setTransform(double scale, double offsetY)
{
    m_view->setScale(float(scale));
    // The scale does not enter the frame calculation, so only a changed offset needs a new
    // placement.
    if (offsetY == m_offsetY)
        return;
    m_offsetY = offsetY;
    place();
}

void MQPlatformWebView::setAlpha(double alpha)
{
    m_view->setAlpha(float(alpha));
}

void MQPlatformWebView::setBorder(double width, uint32_t rgba)
{
    m_view->setBorder(float(width), component(rgba, 24), component(rgba, 16), component(rgba, 8), component(rgba, 0));
}

void MQPlatformWebView::setVisible(bool visible)
{
    m_visible = visible;
    place();
    // place() returns early when there is no picture, so hiding must not depend on it.
    if (!visible)
        m_view->hide();
}

void MQPlatformWebView::setActivityIndicator(bool spinning)
{
    m_view->setSpinner(spinning);
}

void MQPlatformWebView::loadURL(const std::string& url, double timeoutSeconds)
{
    m_view->loadURL(url);
    m_loadTimeout = pf::Timer::schedule(MQConfiguration::runLoop(), timeoutSeconds, false, [this] {
        // Loading is stopped before the failure is reported, so a new load begun by the delegate
        // is not the one stopped. Code -1001 tells a timeout from the -1 of other load failures.
        m_view->stopLoading();
        if (MQWebViewDelegate* listener = delegate())
            listener->webViewDidFailLoad(*this, MQError {kWebErrorDomain, -1001, "The request timed out.", nullptr});
    });
}

void MQPlatformWebView::stopLoading()
{
    // Otherwise the timer would later report a timeout for a load that was stopped on purpose.
    m_loadTimeout.invalidate();
    m_view->stopLoading();
}

std::optional<std::string> MQPlatformWebView::evaluateScript(const std::string& script)
{
    std::string result;
    // A script that fails gives nullopt, while one that succeeds without output gives an empty
    // string.
    if (!m_view->evaluateScript(script, &result))
        return std::nullopt;
    return result;
}
