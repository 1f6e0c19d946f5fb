#pragma once

#include "marketing/mqcontent.h"
#include "marketing/mqerror.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class MQWebView;

// What a web view reports to the content view that owns it.
class MQWebViewDelegate {
public:
    virtual ~MQWebViewDelegate() = default;
    // Asked before every navigation the page starts; false swallows it.
    virtual bool webViewShouldStartLoad(MQWebView& webView, const std::string& url) = 0;
    virtual void webViewDidFinishLoad(MQWebView& webView) = 0;
    virtual void webViewDidFailLoad(MQWebView& webView, const MQError& error) = 0;
};

// The page surface a content view shows its unit in. The program installs
// a maker backed by the desktop's web engine; where none can start, the
// maker answers nothing and content views fail to show.
class MQWebView {
public:
    using Maker = std::function<std::unique_ptr<MQWebView>()>;

    static void setMaker(Maker maker);
    // nullptr without a maker or when the maker cannot make one.
    static std::unique_ptr<MQWebView> make();

    virtual ~MQWebView() = default;

    MQWebViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(MQWebViewDelegate* delegate) { m_delegate = delegate; }

    // `frame` in points inside the content view, whose own frame (in the
    // interface's current orientation) is `bounds`.
    virtual void setFrame(const MQRect& frame, const MQRect& bounds) = 0;
    // Scale about the frame's centre and a downward offset in points.
    virtual void setTransform(double scale, double offsetY) = 0;
    virtual void setAlpha(double alpha) = 0;
    // RGBA colours, 8 bits each, red in the top byte.
    virtual void setBorder(double width, uint32_t rgba) = 0;
    virtual void setVisible(bool visible) = 0;
    // The activity spinner, drawn over the middle of the page while on; a
    // surface that draws none ignores it.
    virtual void setActivityIndicator(bool /*spinning*/) { }
    virtual void loadURL(const std::string& url, double timeoutSeconds) = 0;
    virtual void stopLoading() = 0;
    // The script's result as text; nothing when it could not run.
    virtual std::optional<std::string> evaluateScript(const std::string& script) = 0;

private:
    MQWebViewDelegate* m_delegate = nullptr;
};
