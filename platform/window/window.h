#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace pw {

// What the shell hears from the window system, already in the phone's terms.
struct Event {
    enum Type {
        NONE,
        QUIT,  // the window was closed or the program was asked to end
        FOCUS_GAINED,  // the application became active
        FOCUS_LOST,  // the application resigns active
        ORIENTATION,  // the device turned; orientation holds the new one
        LAYOUT,  // the window was shown or resized
        LOW_MEMORY,  // the system is short of memory
        // A finger or the mouse pointer pressed on the picture (button 1
        // held): id tells the pointers apart, x and y are fractions of the
        // landscape picture, taps counts the clicks of a mouse press.
        POINTER_DOWN,
        POINTER_MOVED,
        POINTER_UP,
        MOUSE_MOVED,  // the mouse pointer, held or not: x and y as above
        MOUSE_BUTTON,  // button (1 left, 2 middle, 3 right, 4/5 a wheel notch up/down) went down or up
        KEY,  // key is the keyboard device's number (1 Escape ... 98 F12), down or up
        TEXT,  // text typed while text input runs (UTF-8)
        CONTROLLER_ADDED,
        CONTROLLER_REMOVED,
        CONTROLLER_BUTTON,  // button in the game controller's order (0 A ... 14 DPad right)
        CONTROLLER_AXIS,  // axis (0, 1 left stick x/y; 2, 3 right; 4, 5 triggers), value -1 to 1
        EXPOSED,  // the window system lost some of what the window showed: show it again
    };
    enum { TEXT_SIZE = 32 };
    // The pointer id of the mouse; fingers count from 1.
    static constexpr long long kMouseId = 0;
    static constexpr int kWheelUp = 4;
    static constexpr int kWheelDown = 5;

    Type type;
    int orientation;  // 1 to 4 as the phone numbers them, 0 unknown
    long long id = 0;
    float x = 0.0f, y = 0.0f;
    int taps = 0;
    int button = 0;
    int key = 0;
    bool down = false;
    float value = 0.0f;
    char text[TEXT_SIZE] = {};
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
    // Raises the shown window and gives it the keyboard, as a window manager
    // does for a click; without one a click moves neither. → false without
    // a shown window or when the window system refused.
    static bool takeFocus();

    // The landscape size in pixels that pointer fractions refer to when
    // there is no window (the picture asked for, turned).
    int pictureWidth() const { return m_pictureWidth; }
    int pictureHeight() const { return m_pictureHeight; }
    // The part of the window the landscape picture fills, in window
    // coordinates: the whole picture size when there is no window.
    void pictureRect(int* x, int* y, int* width, int* height) const;

    // Text typed on the keyboard arrives as TEXT events while this runs.
    static void startTextInput();
    static void stopTextInput();
    static bool isTextInputActive();

    // The window's X11 display and window for a GL surface; false when the
    // window is not on X11.
    bool nativeX11(void** display, unsigned long* window) const;

    // Shows a portrait picture of RGBA rows, bottom row first (as GL reads
    // them), turned by the given degrees clockwise. Without a window nothing.
    void present(const uint8_t* pixels, int width, int height, float degrees);
    unsigned presentCount() const { return m_presents; }

    // Counts the window's display changes: a new size or a switch between
    // windowed and fullscreen (F11 switches).
    static unsigned displayChangeCount();
    // Goes back to the size and mode before the last change.
    static void revertDisplayChange();

    // The shown window in full screen (its display's own mode) or not.
    static bool isFullscreen();
    // Switches the shown window; nothing without one. A switch counts as a
    // display change once the window system has made it.
    static void setFullscreen(bool on);
    struct DisplaySize {
        int width, height;
    };
    // The display modes of the shown window's display, as the display lists
    // them (largest first); the mode it runs in when it lists none; none
    // without a window.
    static std::vector<DisplaySize> displayModes();
    // The window takes this size; in full screen the display also takes the
    // mode of this size when it has one.
    static void setResolution(int width, int height);
    // The shown window's size in pixels; false without one.
    static bool windowSize(int* width, int* height);

    // The display's orientation, 0 when it does not say.
    static int displayOrientation();
    // Refreshes per second of the window's display; 0 when unknown.
    int refreshRate() const;
    // The screen saver stays away while disabled.
    static void setIdleTimerDisabled(bool disabled);
    static bool isIdleTimerDisabled();
    static BatteryState batteryState();

private:
    bool translate(const void* sdlEvent, Event* event);
    bool translatePointer(const void* sdlEvent, Event* event);
    bool translateController(const void* sdlEvent, Event* event);
    void toPicture(float windowX, float windowY, Event* event) const;
    void fail(const char* what);
    bool openEvents(const char* title, int width, int height);
    void startControllers();
    bool makeRenderer();
    void noteSize();
    void toggleFullscreen();

    void* m_window;  // SDL_Window
    void* m_renderer;  // SDL_Renderer
    void* m_texture;  // SDL_Texture of the picture's size
    int m_textureWidth;
    int m_textureHeight;
    std::deque<Event> m_pending;  // the second event of one SDL event
    int m_pictureWidth;
    int m_pictureHeight;
    bool m_mouseHeld;  // the left button is down as a finger
    bool m_leftButtonHeld;  // the left button is down as itself (with Ctrl or Shift)
    bool m_events;
    unsigned m_presents;
    char m_error[ERROR_SIZE];
};

}  // namespace pw
