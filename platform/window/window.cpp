#include "platform/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pw {

namespace {

// SDL's display orientations to the phone's device orientations: turning the
// phone's top to the left puts its right side up (landscape left, 3).
int phoneOrientation(int sdlOrientation)
{
    switch (sdlOrientation) {
    case SDL_ORIENTATION_PORTRAIT:
        return 1;
    case SDL_ORIENTATION_PORTRAIT_FLIPPED:
        return 2;
    case SDL_ORIENTATION_LANDSCAPE:
        return 3;
    case SDL_ORIENTATION_LANDSCAPE_FLIPPED:
        return 4;
    default:
        return 0;
    }
}

int sdlOrientation(int phone)
{
    static const int kOrientations[5] = {SDL_ORIENTATION_UNKNOWN, SDL_ORIENTATION_PORTRAIT,
                                         SDL_ORIENTATION_PORTRAIT_FLIPPED, SDL_ORIENTATION_LANDSCAPE,
                                         SDL_ORIENTATION_LANDSCAPE_FLIPPED};
    return phone >= 0 && phone <= 4 ? kOrientations[phone] : SDL_ORIENTATION_UNKNOWN;
}

// The drivers that draw nowhere: the program runs without a window on them.
bool isHeadlessDriver(const char* driver)
{
    return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

bool s_idleTimerDisabled = false;

// Without a display server and no driver asked for, the video subsystem is
// not tried: it would only complain.
bool mayHaveVideo()
{
    const char* names[] = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

}  // namespace

Window::Window()
    : m_window(nullptr), m_renderer(nullptr), m_texture(nullptr), m_textureWidth(0), m_textureHeight(0),
      m_events(false), m_presents(0), m_error()
{
}

Window::~Window()
{
    close();
}

void Window::fail(const char* what)
{
    std::snprintf(m_error, sizeof(m_error), "%s failed: %s", what, SDL_GetError());
}

bool Window::open(const char* title, int width, int height)
{
    close();
    m_error[0] = 0;
    // Without a display the video subsystem does not start; the events still do.
    if (mayHaveVideo() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        m_events = true;
        if (isHeadlessDriver(SDL_GetCurrentVideoDriver()) || width <= 0 || height <= 0)
            return true;
        // Landscape, shrunk to fit the display when the picture is larger.
        int w = height, h = width;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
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
        // A software renderer on a plain window surface: a GL one would take
        // the thread's current context away from the game's drawing.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) {
            fail("SDL_CreateRenderer");
            SDL_DestroyWindow(window);
            return true;
        }
        SDL_RenderSetLogicalSize(renderer, height, width);
        m_window = window;
        m_renderer = renderer;
        return true;
    }
    if (mayHaveVideo())
        fail("SDL_InitSubSystem(SDL_INIT_VIDEO)");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        fail("SDL_InitSubSystem(SDL_INIT_EVENTS)");
        return false;
    }
    m_events = true;
    return true;
}

void Window::close()
{
    if (m_texture)
        SDL_DestroyTexture(static_cast<SDL_Texture*>(m_texture));
    if (m_renderer)
        SDL_DestroyRenderer(static_cast<SDL_Renderer*>(m_renderer));
    if (m_window)
        SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
    m_texture = m_renderer = m_window = nullptr;
    m_textureWidth = m_textureHeight = 0;
    if (m_events) {
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        else
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
        m_events = false;
    }
    m_presents = 0;
}

bool Window::translate(const void* sdlEvent, Event* event) const
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    event->orientation = 0;
    switch (e.type) {
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
        event->type = Event::QUIT;
        return true;
    case SDL_APP_LOWMEMORY:
        event->type = Event::LOW_MEMORY;
        return true;
    case SDL_DISPLAYEVENT:
        if (e.display.event != SDL_DISPLAYEVENT_ORIENTATION)
            return false;
        event->type = Event::ORIENTATION;
        event->orientation = phoneOrientation(e.display.data1);
        return true;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            event->type = Event::QUIT;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            event->type = Event::FOCUS_GAINED;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            event->type = Event::FOCUS_LOST;
            return true;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            event->type = Event::LAYOUT;
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

bool Window::pollEvent(Event* event)
{
    if (!m_events)
        return false;
    SDL_Event e;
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
    const int milliseconds = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0));
    if (milliseconds <= 0)
        return false;
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, milliseconds))
        return false;
    return translate(&e, event) || pollEvent(event);
}

bool Window::pushEvent(const Event& event)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    switch (event.type) {
    case Event::QUIT:
        e.type = SDL_QUIT;
        break;
    case Event::LOW_MEMORY:
        e.type = SDL_APP_LOWMEMORY;
        break;
    case Event::ORIENTATION:
        e.type = SDL_DISPLAYEVENT;
        e.display.event = SDL_DISPLAYEVENT_ORIENTATION;
        e.display.data1 = sdlOrientation(event.orientation);
        break;
    case Event::FOCUS_GAINED:
    case Event::FOCUS_LOST:
    case Event::LAYOUT:
        e.type = SDL_WINDOWEVENT;
        e.window.event = event.type == Event::FOCUS_GAINED ? SDL_WINDOWEVENT_FOCUS_GAINED
                         : event.type == Event::FOCUS_LOST ? SDL_WINDOWEVENT_FOCUS_LOST
                                                           : SDL_WINDOWEVENT_SIZE_CHANGED;
        break;
    default:
        return false;
    }
    return SDL_PushEvent(&e) == 1;
}

void Window::present(const uint8_t* pixels, int width, int height, float degrees)
{
    if (!m_renderer || !pixels || width <= 0 || height <= 0)
        return;
    SDL_Renderer* renderer = static_cast<SDL_Renderer*>(m_renderer);
    if (!m_texture || m_textureWidth != width || m_textureHeight != height) {
        if (m_texture)
            SDL_DestroyTexture(static_cast<SDL_Texture*>(m_texture));
        m_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!m_texture)
            return;
        m_textureWidth = width;
        m_textureHeight = height;
        SDL_RenderSetLogicalSize(renderer, height, width);
    }
    SDL_Texture* texture = static_cast<SDL_Texture*>(m_texture);
    SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // The portrait rectangle centred in the landscape window, then turned.
    const SDL_Rect target = {(height - width) / 2, (width - height) / 2, width, height};
    SDL_RenderCopyEx(renderer, texture, nullptr, &target, degrees, nullptr, SDL_FLIP_VERTICAL);
    SDL_RenderPresent(renderer);
    ++m_presents;
}

int Window::displayOrientation()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return 0;
    return phoneOrientation(SDL_GetDisplayOrientation(0));
}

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
    case SDL_POWERSTATE_ON_BATTERY:
        return BATTERY_UNPLUGGED;
    case SDL_POWERSTATE_CHARGING:
        return BATTERY_CHARGING;
    case SDL_POWERSTATE_CHARGED:
    case SDL_POWERSTATE_NO_BATTERY:  // on mains
        return BATTERY_FULL;
    default:
        return BATTERY_UNKNOWN;
    }
}

}  // namespace pw
