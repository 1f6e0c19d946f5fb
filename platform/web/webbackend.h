#pragma once

#include "platform/web/webbutton.h"
#include "platform/web/webview.h"

#include <memory>
#include <string>

// The seam between the program and the toolkit module (GTK and WebKit),
// which is loaded only when the first page or button is asked for. Only
// virtual calls cross it, so the module needs no symbol of the program.

namespace platform {

struct WebView::Impl {
    virtual ~Impl() = default;
    virtual void setHostWindow(unsigned long x11Window) = 0;
    virtual void setFrame(Rect r) = 0;
    virtual Rect frame() const = 0;
    virtual void setScale(float scale) = 0;
    virtual void setBackground(float r, float g, float b, float a) = 0;
    virtual void setBorder(float width, float r, float g, float b, float a) = 0;
    virtual void setAlpha(float a) = 0;
    virtual float alpha() const = 0;
    virtual void setShown(bool shown) = 0;
    virtual bool shown() const = 0;
    virtual void setSpinner(bool spinning) = 0;
    virtual bool spinnerShown() const = 0;
    virtual void focus() = 0;
    virtual bool hasFocus() const = 0;
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual void loadURL(const std::string& url) = 0;
    virtual void stopLoading() = 0;
    virtual bool isLoading() const = 0;
    virtual std::string url() const = 0;
    virtual bool evaluateScript(const std::string& js, std::string* result, int timeoutMs) = 0;
    virtual bool snapshotPNG(const std::string& path) = 0;
    virtual bool clickAt(int x, int y) = 0;
};

struct WebButton::Impl {
    virtual ~Impl() = default;
    virtual void setHostWindow(unsigned long x11Window) = 0;
    virtual void setFrame(WebView::Rect r) = 0;
    virtual WebView::Rect frame() const = 0;
    virtual void setImages(Image normal, Image highlighted, int imageW, int imageH) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setShown(bool shown) = 0;
    virtual bool shown() const = 0;
    virtual bool highlighted() const = 0;
    virtual bool dragFromTo(int x0, int y0, int x1, int y1, const std::function<void()>& between) = 0;
};

namespace web {

// The module's one object. Views and buttons it makes call their owner's
// callbacks (onNavigation, onClicked, ...) and nothing else of the owner.
class Backend {
public:
    virtual ~Backend() = default;
    // Starts the toolkit on first call; false without a display.
    virtual bool available() = 0;
    virtual std::unique_ptr<WebView::Impl> createView(WebView* owner) = 0;
    virtual std::unique_ptr<WebButton::Impl> createButton(WebButton* owner) = 0;
    virtual void pump() = 0;
    virtual bool pageHasKeyboard() = 0;
};

// The name of the module's entry, a C function answering its Backend.
constexpr const char* kBackendEntry = "platformWebBackend";
using BackendEntry = Backend* (*)();

// The module, loaded on first call (once per process); null when there is
// no display or it cannot be loaded (said once on stderr).
Backend* backend();
// The module is loaded: a run that shows no page never loads it.
bool backendLoaded();

}  // namespace web
}  // namespace platform
