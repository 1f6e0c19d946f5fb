#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A web page shown in its own borderless window floating over the game's
// window, over WebKitGTK. Only this folder includes GTK or WebKit headers,
// and the toolkit lives in a module loaded when the first view or button is
// made. Main thread only: the toolkit runs on the thread that first asks for
// it, and its events run only while pump() (or a waiting call) runs.
class WebView {
public:
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;  // pixels, relative to the host window
    };

    // nullptr when there is no display or the toolkit cannot start (logged
    // once; not an error for the caller).
    static std::unique_ptr<WebView> create();
    // A display exists and the toolkit started (loads and starts it on
    // first call, which takes a moment).
    static bool available();
    // Runs the toolkit's pending events without blocking; the game calls it
    // every frame, tests while they wait.
    static void pump();
    // The X server's keyboard is in one of the pages (asked of the server,
    // so it is right even before the toolkit has heard of the change).
    static bool pageHasKeyboard();

    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // The X11 window the view floats over (pw::Window::nativeX11); the view
    // follows its position on every pump. 0: frames are screen coordinates.
    void setHostWindow(unsigned long x11Window);
    void setFrame(Rect r);
    Rect frame() const;
    // Shows the frame scaled about its centre, the page zoomed alike (the
    // dialogs' bounce); 1 is the frame as set.
    void setScale(float scale);
    // Colour behind the page, components 0..1 (clear, black 10 %, ...); a
    // translucent one shows the game only under a compositing window manager.
    void setBackground(float r, float g, float b, float a);
    // A line of width pixels drawn inside the frame's edge; width 0: none.
    void setBorder(float width, float r, float g, float b, float a);
    // Needs a compositing window manager to blend with the game; without
    // one the view shows at any alpha above 0 and hides at 0.
    void setAlpha(float a);
    float alpha() const;
    void show();
    void hide();
    bool visible() const;
    // A spinner drawn over the middle of the page, turning while on.
    void setSpinner(bool spinning);
    bool spinnerShown() const;
    // Gives the page the keyboard, as a click into it does; hiding a page
    // that has it gives the keyboard back to the host window.
    void focus();
    bool hasFocus() const;

    void loadHTML(const std::string& html, const std::string& baseURL);
    void loadURL(const std::string& url);
    void stopLoading();
    bool isLoading() const;
    std::string url() const;

    // Runs script in the page's main frame; *result gets its value as text
    // (a string as is, anything else as JSON; undefined as "undefined").
    // Waits, pumping, up to timeoutMs, so the callbacks may run meanwhile.
    // → false on a script error (*result has its message) or timeout.
    bool evaluateScript(const std::string& js, std::string* result, int timeoutMs = 2000);

    // Asked for every navigation the page starts (links, location changes,
    // form posts, frames, new windows) before it loads; false swallows it,
    // true lets it load (a new window's page in this view). The load that
    // loadHTML/loadURL start is not asked. A callback may destroy its view.
    std::function<bool(const std::string& url)> onNavigation;
    // Escape was typed while the page had the keyboard; set, it takes the
    // key from the page.
    std::function<void()> onEscape;
    // The main frame's page loaded.
    std::function<void()> onLoadFinished;
    // It did not (or the page's process ended); a load that was stopped or
    // replaced by another is neither finished nor failed.
    std::function<void(const std::string& message)> onLoadFailed;

    // Writes the page as shown (inside the border) to a PNG file; waits,
    // pumping.
    bool snapshotPNG(const std::string& path);
    // A real left click through the X server at a point of the page (its
    // pixels, inside the border); it lands on whatever is on top there.
    // The view must be shown.
    bool clickAt(int x, int y);

    struct Impl;  // the toolkit's side (webbackend.h)

private:
    WebView();
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
