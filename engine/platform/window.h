#pragma once

// Base of every on-screen surface: one set of event operations with harmless
// defaults. The engine requires create() to give 1.
class Window {
public:
    Window() { }
    virtual ~Window() { }

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual int create() { return 0; }
    virtual int onRequest() { return 1; }
    virtual void show() { }
    virtual void setTitle(const char* /*format*/, ...) { }
    virtual void onCreated(const char* /*name*/) { }
    virtual void onNotify() { }
    virtual void onEvent(int /*type*/, const char* /*text*/) { }

    // Nothing to switch on this platform.
    void setWindowed() { }
    void setFullscreen() { }
};
