/*
 * Runs the game's window on SDL: opens it, or only the event system when there is no display,
 * turns SDL's events into Event values and draws finished pictures. An event passes from
 * translate() to translatePointer() to translateController() until one of them handles it; where
 * one SDL event means two, the second waits in m_pending for the next poll. The static functions
 * reach the open window through s_shownWindow, and the display mode kept beside it lets a change
 * be counted and reverted. Pointer positions are fractions of the fitted picture, not of the
 * window.
 */
#include "platform/window/window.h"

// Before X11, whose headers define Status.
#include "platform/audio/audiosession.h"
#include "platform/window/displayrule.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/window/keymap.h"

namespace pw {

namespace {

// The open window's display mode now and before its last change.
struct DisplayMode {
    // Width 0 marks a mode not noted yet; noteSize() and revertDisplayChange() test for it.
    int width = 0, height = 0;
    bool fullscreen = false;
};
// Not owned; close() clears it when that window goes away.
Window* s_shownWindow = nullptr;
DisplayMode s_mode;
// One step of history only, empty until the first change after opening.
DisplayMode s_previousMode;
// Not reset by close(), so callers should compare two readings rather than expect a start at 0.
unsigned s_displayChanges = 0;

// SDL's display orientations to the phone's device orientations: turning the
// phone's top to the left puts its right side up (landscape left, 3).
int phoneOrientation(int sdlOrientation)
{
    switch (sdlOrientation) {
    case SDL_ORIENTATION_PORTRAIT: return 1;
    case SDL_ORIENTATION_PORTRAIT_FLIPPED: return 2;
    case SDL_ORIENTATION_LANDSCAPE: return 3;
    case SDL_ORIENTATION_LANDSCAPE_FLIPPED: return 4;
    default: return 0;
    }
}

// The inverse of phoneOrientation(), for pushEvent(); numbers outside 0 to 4 give unknown.
int sdlOrientation(int phone)
{
    static const int kOrientations[5] = {SDL_ORIENTATION_UNKNOWN, SDL_ORIENTATION_PORTRAIT,
        SDL_ORIENTATION_PORTRAIT_FLIPPED, SDL_ORIENTATION_LANDSCAPE, SDL_ORIENTATION_LANDSCAPE_FLIPPED};
    return phone >= 0 && phone <= 4 ? kOrientations[phone] : SDL_ORIENTATION_UNKNOWN;
}

// Kept here so that the setting can be read back even when no video subsystem runs.
bool s_idleTimerDisabled = false;

// The size the window system gave the window. Entering full screen, SDL
// records the display's size at once, while the window may keep its own (no
// window manager to grow it, or one that has not yet): the picture is drawn
// on the window as it is, so clicks are mapped on that too.
void shownSize(SDL_Window* window, int* width, int* height)
{
    // SDL's recorded size is the fallback and stays in place when the window is not an X11 one or
    // the server gives no usable answer.
    SDL_GetWindowSize(window, width, height);
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL fills the structure only when the caller has stated the version it was compiled with.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth) && w > 0 &&
        h > 0) {
        *width = static_cast<int>(w);
        *height = static_cast<int>(h);
    }
#endif
}

}  // namespace

// Touches nothing in SDL; that starts with open().
Window::Window()
    : m_window(nullptr),
      m_renderer(nullptr),
      m_texture(nullptr),
      m_textureWidth(0),
      m_textureHeight(0),
      m_pictureWidth(0),
      m_pictureHeight(0),
      m_mouseHeld(false),
      m_leftButtonHeld(false),
      m_events(false),
      m_presents(0),
      m_error()
{
}

Window::~Window()
{
    close();
}

// Call it straight after the SDL call that failed, since a later call may replace the text of
// SDL_GetError(). A message too long for m_error is cut.
void Window::fail(const char* what)
{
    std::snprintf(m_error, sizeof(m_error), "%s failed: %s", what, SDL_GetError());
}

// False only when not even the event system starts. A window that could not be made still gives
// true, with the reason in m_error, so the game can run without one.
bool Window::open(const char* title, int width, int height)
{
    // Makes a second open() start afresh and gives back the subsystem the first one held.
    close();
    m_error[0] = 0;
    // Swapped on purpose: the portrait picture is shown turned, so open() with 320 by 480 gives a
    // picture of 480 by 320. Negative sizes become 0, which pictureRect() takes as no picture
    // size.
    m_pictureWidth = height > 0 ? height : 0;
    m_pictureHeight = width > 0 ? width : 0;
    // A finger is a finger and the mouse the mouse: neither stands in for the
    // other, whatever the environment asks, or one click would press twice.
    SDL_SetHintWithPriority(SDL_HINT_TOUCH_MOUSE_EVENTS, "0", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_MOUSE_TOUCH_EVENTS, "0", SDL_HINT_OVERRIDE);
    if (!openEvents(title, width, height))
        return false;
    startControllers();
    // Typed text is heard only while the keypad asks for it.
    SDL_StopTextInput();
    return true;
}

// Tries video first, then events alone. Each path that returns true has set m_events, on which
// polling and the cleanup in close() depend.
bool Window::openEvents(const char* title, int width, int height)
{
    // Without a display the video subsystem does not start; the events still do.
    if (mayHaveVideo() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        // Set before the early returns below, so that close() quits the video subsystem on those
        // paths too.
        m_events = true;
        // Tells a headless driver asked for by name, which is no error, from one SDL chose by
        // itself.
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (isHeadlessVideoDriver(SDL_GetCurrentVideoDriver()) && !(asked && isHeadlessVideoDriver(asked))) {
            // A display was named but SDL fell back to drawing nowhere.
            std::snprintf(m_error, sizeof(m_error), "the display could not be opened (DISPLAY=%s)",
                std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
            return true;
        }
        // Events without a window: m_window stays null, and the methods that need one return
        // early.
        if (isHeadlessVideoDriver(SDL_GetCurrentVideoDriver()) || width <= 0 || height <= 0)
            return true;
        // Landscape, shrunk to fit the display when the picture is larger.
        int w = height, h = width;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            // The smaller ratio keeps the proportions, and 1.0 stops enlarging. A picture of 1024
            // by 768 on usable bounds of 1024 by 384 gives min(1, 0.5) = 0.5, so a window of 512
            // by 384.
            const double fit = std::min(1.0, std::min(usable.w / double(w), usable.h / double(h)));
            w = std::max(1, int(w * fit));
            h = std::max(1, int(h * fit));
        }
        SDL_Window* window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
            SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window) {
            fail("SDL_CreateWindow");
            return true;
        }
        m_window = window;
        // Needs m_window set. It makes this the window of the static functions and, with no mode
        // noted yet, takes the size as the starting one without counting a change.
        noteSize();
        return true;
    }
    // Noted before the next SDL call can replace the error text. When no display was named,
    // missing video is expected and leaves no message.
    if (mayHaveVideo())
        fail("SDL_InitSubSystem(SDL_INIT_VIDEO)");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        fail("SDL_InitSubSystem(SDL_INIT_EVENTS)");
        return false;
    }
    m_events = true;
    return true;
}

// Controllers report only once opened; the ones present at the start are
// announced as added by SDL itself.
void Window::startControllers()
{
    // The result is not passed on, so open() succeeds without controller support as well.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// Called by present(), so the renderer is made with the first picture and then kept until close().
// After a failure m_renderer stays null and the next picture tries again.
bool Window::makeRenderer()
{
    if (m_renderer)
        return true;
    if (!m_window)
        return false;
    // A software renderer on a plain window surface: a GL one would take
    // the thread's current context away from the game's drawing.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* renderer = SDL_CreateRenderer(static_cast<SDL_Window*>(m_window), -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        fail("SDL_CreateRenderer");
        return false;
    }
    m_renderer = renderer;
    return true;
}

// Called at opening and on each size event. A real change moves the current mode to
// s_previousMode: going from 1024 by 768 to 1280 by 720 leaves 1024 by 768 to go back to and
// raises the count by one.
void Window::noteSize()
{
    SDL_Window* window = static_cast<SDL_Window*>(m_window);
    if (!window)
        return;
    s_shownWindow = this;
    DisplayMode now;
    SDL_GetWindowSize(window, &now.width, &now.height);
    // The desktop flag includes the bit of SDL_WINDOW_FULLSCREEN, so this is true for both kinds
    // of full screen.
    now.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (s_mode.width == 0) {
        s_mode = now;
        return;
    }
    // A repeated size must not overwrite s_previousMode, or there would be nothing different to
    // revert to.
    if (now.width == s_mode.width && now.height == s_mode.height && now.fullscreen == s_mode.fullscreen)
        return;
    s_previousMode = s_mode;
    s_mode = now;
    ++s_displayChanges;
}

// Leaves s_mode alone: the change is noted when the size event comes through translate().
void Window::toggleFullscreen()
{
    SDL_Window* window = static_cast<SDL_Window*>(m_window);
    if (!window)
        return;
    s_shownWindow = this;
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool Window::isFullscreen()
{
    SDL_Window* window = s_shownWindow ? static_cast<SDL_Window*>(s_shownWindow->m_window) : nullptr;
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Compares first, because toggling a window already in the wanted state would undo it.
void Window::setFullscreen(bool on)
{
    if (s_shownWindow && isFullscreen() != on)
        s_shownWindow->toggleFullscreen();
}

// One entry for each mode SDL lists, so a size can appear more than once where modes differ only
// in refresh rate. Empty when no window is open.
std::vector<Window::DisplaySize> Window::displayModes()
{
    std::vector<DisplaySize> modes;
    SDL_Window* window = s_shownWindow ? static_cast<SDL_Window*>(s_shownWindow->m_window) : nullptr;
    // -1 without a window skips both the list and the desktop fallback.
    const int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
    const int count = display >= 0 ? SDL_GetNumDisplayModes(display) : 0;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) == 0)
            modes.push_back({mode.w, mode.h});
    }
    // A display that lists no modes (a virtual one) still has the one it runs in.
    SDL_DisplayMode desktop;
    if (modes.empty() && display >= 0 && SDL_GetDesktopDisplayMode(display, &desktop) == 0 && desktop.w > 0 &&
        desktop.h > 0)
        modes.push_back({desktop.w, desktop.h});
    return modes;
}

// In full screen this picks a mode of the display, otherwise it resizes the window. Either way the
// change is counted later, from the size event.
void Window::setResolution(int width, int height)
{
    SDL_Window* window = s_shownWindow ? static_cast<SDL_Window*>(s_shownWindow->m_window) : nullptr;
    if (!window || width <= 0 || height <= 0)
        return;
    if (isFullscreen()) {
        // A real mode switch: the desktop's own size stays as it is.
        SDL_DisplayMode wanted = {};
        // The fields left at 0 let SDL choose pixel format and refresh rate.
        wanted.w = width;
        wanted.h = height;
        SDL_DisplayMode closest;
        const int display = SDL_GetWindowDisplayIndex(window);
        // SDL finds no mode when all are smaller than the one wanted; then the current mode stays.
        if (display >= 0 && SDL_GetClosestDisplayMode(display, &wanted, &closest) &&
            SDL_SetWindowDisplayMode(window, &closest) == 0)
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
        return;
    }
    SDL_SetWindowSize(window, width, height);
}

// Uses the size the window system reports, as pictureRect() does, so both agree while full screen
// is being entered. Without a window the outputs are left untouched.
bool Window::windowSize(int* width, int* height)
{
    SDL_Window* window = s_shownWindow ? static_cast<SDL_Window*>(s_shownWindow->m_window) : nullptr;
    if (!window || !width || !height)
        return false;
    shownSize(window, width, height);
    return *width > 0 && *height > 0;
}

unsigned Window::displayChangeCount()
{
    return s_displayChanges;
}

void Window::revertDisplayChange()
{
    SDL_Window* window = s_shownWindow ? static_cast<SDL_Window*>(s_shownWindow->m_window) : nullptr;
    // No change has been noted since opening, so there is no mode to return to.
    if (!window || s_previousMode.width == 0)
        return;
    // Going back is no change to ask about: the old mode is the known one.
    const DisplayMode back = s_previousMode;
    // Set before the window is changed: the size event that follows then equals s_mode in
    // noteSize() and is not counted. s_previousMode stays as it was, so a second call asks for the
    // same mode again.
    s_mode = back;
    SDL_SetWindowFullscreen(window, back.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!back.fullscreen)
        SDL_SetWindowSize(window, back.width, back.height);
}

// Can be called at any time, also twice or before open(), as each part is released only if it is
// there.
void Window::close()
{
    // Closing some other window must not take the mode and the pointer from the one shown.
    if (s_shownWindow == this) {
        s_shownWindow = nullptr;
        s_mode = s_previousMode = DisplayMode();
    }
    // A second half still waiting here would otherwise be delivered after the next open().
    m_pending.clear();
    m_mouseHeld = m_leftButtonHeld = false;
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    // The order matters: destroying a renderer frees its textures, and the renderer draws on the
    // window, so they go texture, renderer, window.
    if (m_texture)
        SDL_DestroyTexture(static_cast<SDL_Texture*>(m_texture));
    if (m_renderer)
        SDL_DestroyRenderer(static_cast<SDL_Renderer*>(m_renderer));
    if (m_window)
        SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
    m_texture = m_renderer = m_window = nullptr;
    m_textureWidth = m_textureHeight = 0;
    if (m_events) {
        // Starting video also starts the events, so only the one that open() asked for is given
        // back.
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        else
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
        m_events = false;
    }
    m_presents = 0;
}

// Where the picture lies in the window, with bars at the sides or above and below. A picture of
// 480 by 320 in a window of 1000 by 600 has fit min(2.08, 1.875) = 1.875, so it is 900 by 600 at x
// 50, y 0.
void Window::pictureRect(int* x, int* y, int* width, int* height) const
{
    int w = m_pictureWidth, h = m_pictureHeight;
    *x = *y = 0;
    if (m_window)
        shownSize(static_cast<SDL_Window*>(m_window), &w, &h);
    // Also keeps a picture size of 0 out of the divisions below.
    if (!m_window || m_pictureWidth <= 0 || m_pictureHeight <= 0) {
        *width = w;
        *height = h;
        return;
    }
    // Fitted and centred, as the picture is shown.
    const double fit = std::min(w / double(m_pictureWidth), h / double(m_pictureHeight));
    *width = std::max(1, int(std::lround(m_pictureWidth * fit)));
    *height = std::max(1, int(std::lround(m_pictureHeight * fit)));
    *x = (w - *width) / 2;
    *y = (h - *height) / 2;
}

// With the picture 900 wide at x 50, window x 500 gives (500 - 50) / 900 = 0.5. Nothing is
// clamped: a point on the bars comes out below 0 or above 1.
void Window::toPicture(float windowX, float windowY, Event* event) const
{
    int x, y, w, h;
    pictureRect(&x, &y, &w, &h);
    event->x = w > 0 ? (windowX - x) / float(w) : 0.0f;
    event->y = h > 0 ? (windowY - y) / float(h) : 0.0f;
}

// Handles mouse, touch, keys and text, and passes the rest on. True means *event is to be
// delivered; a second event may then wait in m_pending.
bool Window::translatePointer(const void* sdlEvent, Event* event)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    switch (e.type) {
    case SDL_MOUSEMOTION: {
        // SDL's imitation of a finger; the finger has its own event.
        if (e.motion.which == SDL_TOUCH_MOUSEID)
            return false;
        event->type = Event::MOUSE_MOVED;
        event->id = Event::kMouseId;
        toPicture(float(e.motion.x), float(e.motion.y), event);
        // While the left button acts as a finger, one movement is two events: the mouse's,
        // returned now, and the finger's, queued for the next poll.
        if (m_mouseHeld) {
            Event held = *event;
            held.type = Event::POINTER_MOVED;
            held.taps = 1;
            m_pending.push_back(held);
        }
        return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID)
            return false;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        event->type = Event::MOUSE_BUTTON;
        event->id = Event::kMouseId;
        event->button = e.button.button;
        event->down = down;
        event->taps = e.button.clicks;
        toPicture(float(e.button.x), float(e.button.y), event);
        // The left button is a finger on the picture and only that: were it
        // the mouse's button too, one click would reach the widget under it
        // and the hovered one. With Ctrl or Shift held it stays the button,
        // for the bindings that combine them.
        if (e.button.button != SDL_BUTTON_LEFT)
            return true;
        // The choice is made at the press and remembered, so the release goes the same way even if
        // Ctrl or Shift was let go first. A second press while one is held, or a release without a
        // press, changes nothing and is dropped.
        if (down && !m_mouseHeld && !m_leftButtonHeld && (SDL_GetModState() & (KMOD_CTRL | KMOD_SHIFT)))
            m_leftButtonHeld = true;
        else if (!down && m_leftButtonHeld)
            m_leftButtonHeld = false;
        else if (down == m_mouseHeld || m_leftButtonHeld)
            return false;
        else {
            m_mouseHeld = down;
            event->type = down ? Event::POINTER_DOWN : Event::POINTER_UP;
            event->taps = std::max(1, int(e.button.clicks));
        }
        return true;
    }
    case SDL_MOUSEWHEEL: {
        // A purely sideways turn has y 0.
        if (e.wheel.which == SDL_TOUCH_MOUSEID || e.wheel.y == 0)
            return false;
        // Up is positive; a flipped wheel reports the opposite sign, so -1 becomes 1 and counts as
        // up.
        int y = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            y = -y;
        // Each notch is a press and a release of button 4 (up) or 5 (down).
        event->type = Event::MOUSE_BUTTON;
        event->id = Event::kMouseId;
        event->button = y > 0 ? Event::kWheelUp : Event::kWheelDown;
        event->down = true;
        event->taps = 1;
        // The position comes from SDL's mouse state, not from the wheel event.
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        toPicture(float(mx), float(my), event);
        // Copied once the position is filled in, so press and release share it; the next poll
        // returns the release.
        Event release = *event;
        release.down = false;
        m_pending.push_back(release);
        return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        // SDL's imitation of a touch by the mouse, which has its own event.
        if (e.tfinger.touchId == SDL_MOUSE_TOUCHID)
            return false;
        event->type = e.type == SDL_FINGERDOWN ? Event::POINTER_DOWN
            : e.type == SDL_FINGERUP           ? Event::POINTER_UP
                                               : Event::POINTER_MOVED;
        // Shifted by one, so SDL's finger 0 gets id 1.
        event->id = static_cast<long long>(e.tfinger.fingerId) + 1;
        event->taps = 1;
        // SDL gives fingers as fractions of the size it records.
        int w = m_pictureWidth, h = m_pictureHeight;
        if (m_window)
            SDL_GetWindowSize(static_cast<SDL_Window*>(m_window), &w, &h);
        // Back to window coordinates first, so that fingers and mouse share one mapping: 0.5 of a
        // width of 1000 is 500.
        toPicture(e.tfinger.x * float(w), e.tfinger.y * float(h), event);
        return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // F11 belongs to the window: neither its press nor its release reaches the game. Repeats
        // are ignored, or holding the key would keep flipping the mode.
        if (e.key.keysym.scancode == SDL_SCANCODE_F11) {
            if (e.type == SDL_KEYDOWN && !e.key.repeat)
                toggleFullscreen();
            return false;
        }
        event->type = Event::KEY;
        event->key = keyNumber(e.key.keysym.scancode);
        event->down = e.type == SDL_KEYDOWN;
        // A key without a number is dropped here.
        return event->key != 0;
    case SDL_TEXTINPUT:
        event->type = Event::TEXT;
        // Text longer than the field is cut, and always ends in a zero.
        std::snprintf(event->text, sizeof(event->text), "%s", e.text.text);
        return event->text[0] != 0;
    default: return translateController(sdlEvent, event);
    }
}

// The last step of the chain: what is not handled here is dropped.
bool Window::translateController(const void* sdlEvent, Event* event)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    switch (e.type) {
    // The sound device and the application's place reach the audio session,
    // which turns them into interruptions; the window has nothing to do.
    case SDL_AUDIODEVICEREMOVED: pau::AudioSession::deviceRemoved(e.adevice.iscapture != 0); return false;
    case SDL_AUDIODEVICEADDED: pau::AudioSession::deviceAdded(e.adevice.iscapture != 0); return false;
    case SDL_APP_WILLENTERBACKGROUND: pau::AudioSession::enteredBackground(); return false;
    case SDL_APP_DIDENTERFOREGROUND: pau::AudioSession::enteredForeground(); return false;
    case SDL_CONTROLLERDEVICEADDED: {
        // For an added controller, which is a device index that can shift as others come and go;
        // the game is given the lasting instance id instead.
        SDL_GameController* controller = SDL_GameControllerOpen(e.cdevice.which);
        if (!controller)
            return false;
        event->type = Event::CONTROLLER_ADDED;
        event->id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
        // Here which is already the instance id, matching the one given out when it was added. The
        // removal is reported even if no open controller is found for it.
        if (SDL_GameController* controller = SDL_GameControllerFromInstanceID(e.cdevice.which))
            SDL_GameControllerClose(controller);
        event->type = Event::CONTROLLER_REMOVED;
        event->id = e.cdevice.which;
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        // SDL numbers its extra buttons from this one on; they are not passed to the game.
        if (e.cbutton.button >= SDL_CONTROLLER_BUTTON_MISC1)
            return false;
        event->type = Event::CONTROLLER_BUTTON;
        event->id = e.cbutton.which;
        event->button = e.cbutton.button;
        event->down = e.type == SDL_CONTROLLERBUTTONDOWN;
        return true;
    case SDL_CONTROLLERAXISMOTION:
        event->type = Event::CONTROLLER_AXIS;
        event->id = e.caxis.which;
        event->button = e.caxis.axis;
        // The negative side reaches one step further: -32768 / 32767 is just below -1 and is
        // raised to -1.
        event->value = std::max(-1.0f, e.caxis.value / 32767.0f);
        return true;
    default: return false;
    }
}

// Handles application, display and window events and hands on the rest. *event is reset first, so
// no field of an earlier event remains, and it is overwritten even when the answer is false.
bool Window::translate(const void* sdlEvent, Event* event)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    *event = Event();
    switch (e.type) {
    case SDL_QUIT:
    case SDL_APP_TERMINATING: event->type = Event::QUIT; return true;
    case SDL_APP_LOWMEMORY: event->type = Event::LOW_MEMORY; return true;
    case SDL_DISPLAYEVENT:
        if (e.display.event != SDL_DISPLAYEVENT_ORIENTATION)
            return false;
        event->type = Event::ORIENTATION;
        event->orientation = phoneOrientation(e.display.data1);
        return true;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: event->type = Event::QUIT; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: event->type = Event::FOCUS_GAINED; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: event->type = Event::FOCUS_LOST; return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Before the LAYOUT event goes out, so the game finds the new mode and count already
            // noted when it handles it.
            noteSize();
            event->type = Event::LAYOUT;
            return true;
        case SDL_WINDOWEVENT_SHOWN: event->type = Event::LAYOUT; return true;
        case SDL_WINDOWEVENT_EXPOSED: event->type = Event::EXPOSED; return true;
        default: return false;
        }
    default: return translatePointer(sdlEvent, event);
    }
}

// Queued second halves come before anything new from SDL, so a wheel's release directly follows
// its press.
bool Window::pollEvent(Event* event)
{
    if (!m_events)
        return false;
    if (!m_pending.empty()) {
        *event = m_pending.front();
        m_pending.pop_front();
        return true;
    }
    SDL_Event e;
    // Events that mean nothing to the game are passed over, so false means that SDL's queue is
    // empty.
    while (SDL_PollEvent(&e)) {
        if (translate(&e, event))
            return true;
    }
    return false;
}

bool Window::waitEvent(Event* event, double seconds)
{
    if (!m_events)
        return false;
    if (pollEvent(event))
        return true;
    // Rounded up, so a short wait does not turn into none: 0.0162 s becomes 17 ms. Negative times
    // count as 0 and only poll.
    const int milliseconds = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0));
    if (milliseconds <= 0)
        return false;
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, milliseconds))
        return false;
    // If the event that ended the wait is dropped, those queued behind it are tried once. The
    // answer can therefore be false before the time is up.
    return translate(&e, event) || pollEvent(event);
}

// Sends the event through SDL's queue, so it comes back by way of translate() like a real one; a
// LAYOUT thus runs noteSize() too. Pointer, key, text and controller events are refused.
bool Window::pushEvent(const Event& event)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    switch (event.type) {
    case Event::QUIT: e.type = SDL_QUIT; break;
    case Event::LOW_MEMORY: e.type = SDL_APP_LOWMEMORY; break;
    case Event::ORIENTATION:
        e.type = SDL_DISPLAYEVENT;
        e.display.event = SDL_DISPLAYEVENT_ORIENTATION;
        e.display.data1 = sdlOrientation(event.orientation);
        break;
    case Event::FOCUS_GAINED:
    case Event::FOCUS_LOST:
    case Event::LAYOUT:
    case Event::EXPOSED:
        e.type = SDL_WINDOWEVENT;
        e.window.event = event.type == Event::FOCUS_GAINED ? SDL_WINDOWEVENT_FOCUS_GAINED
            : event.type == Event::FOCUS_LOST              ? SDL_WINDOWEVENT_FOCUS_LOST
            : event.type == Event::EXPOSED                 ? SDL_WINDOWEVENT_EXPOSED
                                                           : SDL_WINDOWEVENT_SIZE_CHANGED;
        break;
    default: return false;
    }
    // SDL answers 0 when an event filter drops the event and a negative number on error; both give
    // false.
    return SDL_PushEvent(&e) == 1;
}

bool Window::takeFocus()
{
    SDL_Window* window = s_shownWindow ? static_cast<SDL_Window*>(s_shownWindow->m_window) : nullptr;
    if (!window)
        return false;
    SDL_RaiseWindow(window);
    return SDL_SetWindowInputFocus(window) == 0;
}

// Takes width by height pixels of four bytes, rows without gaps, and shows them turned by degrees.
// Does nothing without a window, so a headless run may call it for every frame.
void Window::present(const uint8_t* pixels, int width, int height, float degrees)
{
    if (!m_window || !pixels || width <= 0 || height <= 0 || !makeRenderer())
        return;
    SDL_Renderer* renderer = static_cast<SDL_Renderer*>(m_renderer);
    // The texture is kept from picture to picture and replaced only when the size changes. If
    // making it fails, m_texture is null and the next call tries again.
    if (!m_texture || m_textureWidth != width || m_textureHeight != height) {
        if (m_texture)
            SDL_DestroyTexture(static_cast<SDL_Texture*>(m_texture));
        m_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!m_texture)
            return;
        m_textureWidth = width;
        m_textureHeight = height;
        // The logical size is the picture turned on its side; SDL scales and centres it in the
        // window, leaving bars where the proportions differ.
        SDL_RenderSetLogicalSize(renderer, height, width);
    }
    SDL_Texture* texture = static_cast<SDL_Texture*>(m_texture);
    SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // The portrait rectangle centred in the landscape window, then turned.
    const SDL_Rect target = {(height - width) / 2, (width - height) / 2, width, height};
    // For 320 by 480 the target is at (80, -80) in a 480 by 320 area, centred on (240, 160), so a
    // quarter turn about its centre fills the area exactly. The flip puts the first row of pixels
    // at the bottom before the turn.
    SDL_RenderCopyEx(renderer, texture, nullptr, &target, degrees, nullptr, SDL_FLIP_VERTICAL);
    SDL_RenderPresent(renderer);
    ++m_presents;
}

void Window::startTextInput()
{
    SDL_StartTextInput();
}

void Window::stopTextInput()
{
    SDL_StopTextInput();
}

bool Window::isTextInputActive()
{
    return SDL_IsTextInputActive() == SDL_TRUE;
}

// The display connection remains SDL's and must not be closed by the caller. On false neither
// output is written.
bool Window::nativeX11(void** display, unsigned long* window) const
{
    if (!m_window)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(m_window), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *window = info.info.x11.window;
    return true;
}

// Asks about the first display, whichever one the window is on; 0 when video is not running or the
// orientation is unknown.
int Window::displayOrientation()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return 0;
    return phoneOrientation(SDL_GetDisplayOrientation(0));
}

// In hertz; 0 without a window, and also when SDL does not know the rate, so callers need a
// default.
int Window::refreshRate() const
{
    SDL_DisplayMode mode;
    if (!m_window)
        return 0;
    const int display = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(m_window));
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0)
        return 0;
    return mode.refresh_rate;
}

void Window::setIdleTimerDisabled(bool disabled)
{
    // Recorded before the check, so the getter gives the last wish even without video.
    s_idleTimerDisabled = disabled;
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    if (disabled)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

bool Window::isIdleTimerDisabled()
{
    return s_idleTimerDisabled;
}

BatteryState Window::batteryState()
{
    switch (SDL_GetPowerInfo(nullptr, nullptr)) {
    case SDL_POWERSTATE_ON_BATTERY: return BATTERY_UNPLUGGED;
    case SDL_POWERSTATE_CHARGING: return BATTERY_CHARGING;
    case SDL_POWERSTATE_CHARGED:
    case SDL_POWERSTATE_NO_BATTERY:  // on mains
        return BATTERY_FULL;
    default: return BATTERY_UNKNOWN;
    }
}

}  // namespace pw
