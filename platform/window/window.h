#pragma once

#include <cstdint>

namespace pw {

// What the shell hears from the window system, already in the phone's terms.
struct Event {
    enum Type {
        NONE,
        QUIT,          // the window was closed or the program was asked to end
        FOCUS_GAINED,  // the application became active
        FOCUS_LOST,    // the application resigns active
        ORIENTATION,   // the device turned; orientation holds the new one
        LAYOUT,        // the window was shown or resized
        LOW_MEMORY,    // the system is short of memory
    };
    Type type;
    int orientation;  // 1 to 4 as the phone numbers them, 0 unknown
};

// Battery states as the phone names them.
enum BatteryState { BATTERY_UNKNOWN = 0, BATTERY_UNPLUGGED = 1, BATTERY_CHARGING = 2, BATTERY_FULL = 3 };

// The application's one window. Without a display (no DISPLAY, or the video
// driver "offscreen" or "dummy") there is no window, yet the event queue
// works, so the program still hears that it should quit. Pictures are
// portrait; the window is landscape and shows them turned upright.
// Main thread only.
class Window {
public:
    enum { ERROR_SIZE = 256 };

    Window();
    ~Window();

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Starts the events; opens a window for a portrait picture of
    // width x height pixels when a display is present. → true when the
    // events run (with or without a window); else error() says why.
    bool open(const char* title, int width, int height);
    void close();
    bool hasEvents() const { return m_events; }
    // A window is shown on a display.
    bool isShown() const { return m_window != nullptr; }
    const char* error() const { return m_error; }

    // → false when no event is waiting. Events that mean nothing to the
    // shell are dropped.
    bool pollEvent(Event* event);
    // Waits at most the given seconds for an event; → false when none came.
    bool waitEvent(Event* event, double seconds);
    // Queues an event as the window system would send it.
    static bool pushEvent(const Event& event);

    // Shows a portrait picture of RGBA rows, bottom row first (as GL reads
    // them), turned by the given degrees clockwise. Without a window nothing.
    void present(const uint8_t* pixels, int width, int height, float degrees);
    unsigned presentCount() const { return m_presents; }

    // The display's orientation, 0 when it does not say.
    static int displayOrientation();
    // Refreshes per second of the window's display; 0 when unknown.
    int refreshRate() const;
    // The screen saver stays away while disabled.
    static void setIdleTimerDisabled(bool disabled);
    static bool isIdleTimerDisabled();
    static BatteryState batteryState();

private:
    bool translate(const void* sdlEvent, Event* event) const;
    void fail(const char* what);

    void* m_window;    // SDL_Window
    void* m_renderer;  // SDL_Renderer
    void* m_texture;   // SDL_Texture of the picture's size
    int m_textureWidth;
    int m_textureHeight;
    bool m_events;
    unsigned m_presents;
    char m_error[ERROR_SIZE];
};

}  // namespace pw
