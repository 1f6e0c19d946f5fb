#pragma once

#include "platform/web/webview.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// A small image button in its own borderless window, floating over the
// game's window and above every page (WebView) shown: the window is cut to
// the image's opaque part, so it needs no compositing window manager. It is
// highlighted while pressed with the pointer over it and fires on release
// over it. Main thread only, like WebView.
class WebButton {
public:
    struct Image {
        int width = 0, height = 0;
        std::vector<uint8_t> rgba;  // rows from the top, colours premultiplied
    };

    // nullptr when there is no display or the toolkit cannot start. Shown
    // buttons stay above the pages and follow their host window as
    // WebView::pump() runs.
    static std::unique_ptr<WebButton> create();

    ~WebButton();
    WebButton(const WebButton&) = delete;
    WebButton& operator=(const WebButton&) = delete;

    // As WebView's: the X11 window the frame is relative to; 0: the screen.
    void setHostWindow(unsigned long x11Window);
    void setFrame(WebView::Rect r);
    WebView::Rect frame() const;
    // The images are drawn centred in the frame at imageW x imageH pixels.
    void setImages(Image normal, Image highlighted, int imageW, int imageH);
    // The window's name, for tools that look for it; no decoration shows it.
    void setTitle(const std::string& title);
    void show();
    void hide();
    bool visible() const;
    bool highlighted() const;

    // The button was released over itself after a press on it.
    std::function<void()> onClicked;

    // A real left click through the X server at a point of the frame.
    bool clickAt(int x, int y);
    // A press there and a release at another point of the frame (which
    // may be outside it); the button is looked at between the two when
    // between is set.
    bool dragFromTo(int x0, int y0, int x1, int y1, const std::function<void()>& between);

    struct Impl;

private:
    WebButton();
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
