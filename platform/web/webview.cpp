#include "platform/web/webview.h"

namespace platform {

struct WebView::Impl {
    Rect frame;
    float alpha = 1.0f;
    bool visible = false;
};

std::unique_ptr<WebView> WebView::create() { return nullptr; }
bool WebView::available() { return false; }
void WebView::pump() {}
WebView::WebView() : m_impl(new Impl) {}
WebView::~WebView() = default;
void WebView::setHostWindow(unsigned long) {}
void WebView::setFrame(Rect r) { m_impl->frame = r; }
WebView::Rect WebView::frame() const { return m_impl->frame; }
void WebView::setBackground(float, float, float, float) {}
void WebView::setBorder(float, float, float, float, float) {}
void WebView::setAlpha(float a) { m_impl->alpha = a; }
float WebView::alpha() const { return m_impl->alpha; }
void WebView::show() { m_impl->visible = true; }
void WebView::hide() { m_impl->visible = false; }
bool WebView::visible() const { return m_impl->visible; }
void WebView::loadHTML(const std::string&, const std::string&) {}
void WebView::loadURL(const std::string&) {}
void WebView::stopLoading() {}
bool WebView::isLoading() const { return false; }
std::string WebView::url() const { return std::string(); }
bool WebView::evaluateScript(const std::string&, std::string*, int) { return false; }
bool WebView::snapshotPNG(const std::string&) { return false; }
bool WebView::clickAt(int, int) { return false; }

}  // namespace platform
