#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A web page shown in its own borderless window floating over the game's
// window, over WebKitGTK. Only this folder includes GTK or WebKit headers.
// Main thread only: the toolkit runs on the thread that first asks for it,
// and its events run only while pump() (or a waiting call) runs.
class WebView {
public:
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;  // pixels, relative to the host window
    };

    // nullptr when there is no display or the toolkit cannot start (logged
    // once; not an error for the caller).
    static std::unique_ptr<WebView> create();
    // A display exists and the toolkit started (starts it on first call).
    static bool available();
    // Runs the toolkit's pending events without blocking; the game calls it
    // every frame, tests while they wait.
    static void pump();

    virtual ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // The X11 window the view floats over (pw::Window::nativeX11); the view
    // follows its position on every pump. 0: frames are screen coordinates.
    void setHostWindow(unsigned long x11Window);
    void setFrame(Rect r);
    Rect frame() const;
    // Colour around and behind the page, components 0..1 (clear, black 10 %, ...).
    void setBackground(float r, float g, float b, float a);
    // A line of width pixels drawn inside the frame's edge; width 0: none.
    void setBorder(float width, float r, float g, float b, float a);
    void setAlpha(float a);
    float alpha() const;
    void show();
    void hide();
    bool visible() const;

    void loadHTML(const std::string& html, const std::string& baseURL);
    void loadURL(const std::string& url);
    void stopLoading();
    bool isLoading() const;
    std::string url() const;

    // Runs script in the page's main frame; *result gets its value as text
    // (a string as is, anything else as JSON). Waits, pumping, up to
    // timeoutMs. → false on a script error or timeout.
    bool evaluateScript(const std::string& js, std::string* result, int timeoutMs = 2000);

    // Asked for every navigation the page starts (links, location changes,
    // form posts) before it loads; false swallows it. The main frame's first
    // load of loadHTML/loadURL is not asked.
    std::function<bool(const std::string& url)> onNavigation;
    std::function<void()> onLoadFinished;
    std::function<void(const std::string& message)> onLoadFailed;

    // Writes what the view shows to a PNG file (waits, pumping).
    bool snapshotPNG(const std::string& path);
    // A pointer press and release at a point of the view (view pixels).
    bool clickAt(int x, int y);

    struct Impl;

private:
    WebView();
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
