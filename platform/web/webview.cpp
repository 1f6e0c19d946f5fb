/*
 * Gives the program a web page view without linking it to the toolkit: calls pass through an Impl
 * made by the loaded module. available() and create() load that module when needed, whereas pump()
 * and pageHasKeyboard() leave it alone until something else has loaded it. create() returns only
 * views that have an Impl, so the instance methods use m_impl unchecked.
 */
#include "platform/web/webview.h"

#include "platform/web/webbackend.h"

namespace platform {

bool WebView::available()
{
    web::Backend* backend = web::backend();
    // The module can load and its toolkit still fail to start, so both are asked.
    return backend && backend->available();
}

std::unique_ptr<WebView> WebView::create()
{
    web::Backend* backend = web::backend();
    if (!backend)
        return nullptr;
    // The constructor is private, which rules out std::make_unique. If no Impl comes back, this
    // object is deleted on return.
    std::unique_ptr<WebView> result(new WebView);
    result->m_impl = backend->createView(result.get());
    return result->m_impl ? std::move(result) : nullptr;
}

void WebView::pump()
{
    // Nothing to pump before the first page asked for the module.
    if (web::backendLoaded())
        web::backend()->pump();
}

bool WebView::pageHasKeyboard()
{
    // The first test keeps a mere question from loading the module; once it holds, backend() is
    // not null.
    return web::backendLoaded() && web::backend()->pageHasKeyboard();
}

WebView::WebView() = default;

// The toolkit side first: its callbacks reach this object's members.
WebView::~WebView()
{
    m_impl.reset();
}

void WebView::setHostWindow(unsigned long x11Window)
{
    m_impl->setHostWindow(x11Window);
}
void WebView::setFrame(Rect r)
{
    m_impl->setFrame(r);
}
WebView::Rect WebView::frame() const
{
    return m_impl->frame();
}
void WebView::setScale(float scale)
{
    m_impl->setScale(scale);
}
void WebView::setBackground(float r, float g, float b, float a)
{
    m_impl->setBackground(r, g, b, a);
}
void WebView::setBorder(float width, float r, float g, float b, float a)
{
    m_impl->setBorder(width, r, g, b, a);
}
void WebView::setAlpha(float a)
{
    m_impl->setAlpha(a);
}
float WebView::alpha() const
{
    return m_impl->alpha();
}
void WebView::show()
{
    m_impl->setShown(true);
}
void WebView::hide()
{
    m_impl->setShown(false);
}
bool WebView::visible() const
{
    return m_impl->shown();
}
void WebView::setSpinner(bool spinning)
{
    m_impl->setSpinner(spinning);
}
bool WebView::spinnerShown() const
{
    return m_impl->spinnerShown();
}
void WebView::focus()
{
    m_impl->focus();
}
bool WebView::hasFocus() const
{
    return m_impl->hasFocus();
}
void WebView::loadHTML(const std::string& html, const std::string& baseURL)
{
    m_impl->loadHTML(html, baseURL);
}
void WebView::loadURL(const std::string& url)
{
    m_impl->loadURL(url);
}
void WebView::stopLoading()
{
    m_impl->stopLoading();
}
bool WebView::isLoading() const
{
    return m_impl->isLoading();
}
std::string WebView::url() const
{
    return m_impl->url();
}

bool WebView::evaluateScript(const std::string& js, std::string* result, int timeoutMs)
{
    // The GTK side runs toolkit events while it waits, so the owner's callbacks may fire before
    // this returns. On a timeout it answers false and empties a non-null result.
    return m_impl->evaluateScript(js, result, timeoutMs);
}

bool WebView::snapshotPNG(const std::string& path)
{
    // This waits in the same way, for at most 5000 ms on the GTK side.
    return m_impl->snapshotPNG(path);
}
bool WebView::clickAt(int x, int y)
{
    return m_impl->clickAt(x, y);
}

}  // namespace platform
