#pragma once

#include "marketing/mqwebview.h"
#include "platform/foundation/timer.h"

#include <functional>
#include <memory>

namespace platform {
class WebView;
}

// A content page in the desktop's web view, floating over the game's
// window. Points of the content view map onto the part of the window the
// game's picture fills.
class MQPlatformWebView : public MQWebView {
public:
    struct Host {
        // The X11 window to float over; 0 places frames on the screen.
        std::function<unsigned long()> window;
        // The window's picture in window pixels.
        std::function<void(int* x, int* y, int* w, int* h)> pictureRect;
        // Escape typed into a page; unset, the page keeps the key.
        std::function<void()> escape;

        // Points of a frame inside `bounds` on the window's picture, in window
        // pixels; false while there is no picture or no bounds.
        bool toPixels(const MQRect& frame, const MQRect& bounds, int* x, int* y, int* w, int* h) const;
    };

    // Makes views over `host`; they answer nothing where the web view cannot
    // start.
    static Maker maker(Host host);

    explicit MQPlatformWebView(std::unique_ptr<platform::WebView> view, Host host);
    ~MQPlatformWebView() override;

    void setFrame(const MQRect& frame, const MQRect& bounds) override;
    void setTransform(double scale, double offsetY) override;
    void setAlpha(double alpha) override;
    void setBorder(double width, uint32_t rgba) override;
    void setVisible(bool visible) override;
    void setActivityIndicator(bool spinning) override;
    void loadURL(const std::string& url, double timeoutSeconds) override;
    void stopLoading() override;
    std::optional<std::string> evaluateScript(const std::string& script) override;

    platform::WebView& view() const { return *m_view; }

private:
    void place();

    std::unique_ptr<platform::WebView> m_view;
    Host m_host;
    MQRect m_frame, m_bounds;
    double m_offsetY = 0;
    bool m_visible = false;
    pf::Timer m_loadTimeout;
};
