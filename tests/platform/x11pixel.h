#pragma once

// What an X11 window shows at a point, for tests that look at the screen.
// Include it after any header that X11's macros would break (httplib).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

// The pixel at (x, y) of the window (the root window: the screen) as "r g b".
inline std::string x11Pixel(Display* display, unsigned long window, int x, int y)
{
    XSync(display, False);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return "no image";
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return std::to_string((pixel >> 16) & 0xFF) + " " + std::to_string((pixel >> 8) & 0xFF) + " " +
        std::to_string(pixel & 0xFF);
}
