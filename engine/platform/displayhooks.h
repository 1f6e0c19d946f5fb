#pragma once

// What the program's window can do about its display: the options' full-screen
// switch and resolution list act through these. Each may be null.
struct DisplayHooks {
    bool (*isFullscreen)();
    void (*setFullscreen)(bool on);
    // Fills at most max sizes (width, height pairs) of the display's modes,
    // largest first; → how many.
    int (*displayModes)(int* sizes, int max);
    void (*setResolution)(int width, int height);

    // Not owned; null takes them away (nothing switches then).
    static void s_install(const DisplayHooks* hooks) { s_hooks = hooks; }
    static const DisplayHooks* s_get() { return s_hooks; }

    // Without a window the picture is the whole screen.
    static bool s_isFullscreen() { return !s_hooks || !s_hooks->isFullscreen || s_hooks->isFullscreen(); }
    static void s_setFullscreen(bool on)
    {
        if (s_hooks && s_hooks->setFullscreen)
            s_hooks->setFullscreen(on);
    }
    // The size in use, in pixels: false when unknown. Installed beside the
    // table by whoever installs it.
    typedef bool (*CurrentSize)(int* width, int* height);
    static void s_installCurrentSize(CurrentSize size) { s_size = size; }
    static bool s_currentSize(int* width, int* height) { return s_size && s_size(width, height); }

private:
    static inline const DisplayHooks* s_hooks = nullptr;
    static inline CurrentSize s_size = nullptr;
};
