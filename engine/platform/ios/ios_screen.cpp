/*
 * Turns the engine's screen questions into calls to pa::Screen, which is set through ps_setDevice,
 * and keeps one value of its own, the rotation, in an atomic.
 */
#include <atomic>

#include "engine/platform/ios/ios_platform.h"
#include "platform/app/screen.h"

namespace {

std::atomic<float> s_rotation(0.0f);

}  // namespace

void ps_setDevice(bool phone, bool retina)
{
    pa::Screen::setDevice(phone ? pa::Screen::IDIOM_PHONE : pa::Screen::IDIOM_PAD, retina ? 2.0f : 1.0f);
}

void ps_getScreenSize(int* width, int* height)
{
    int w = 0;
    int h = 0;
    pa::Screen::bounds(&w, &h);
    // The scale turns the bounds into pixels: 320 by 480 at scale 2 gives 640 by 960.
    const float scale = pa::Screen::scale();
    *width = static_cast<int>(static_cast<float>(w) * scale);
    *height = static_cast<int>(static_cast<float>(h) * scale);
}

bool ps_isPhone()
{
    return pa::Screen::idiom() == pa::Screen::IDIOM_PHONE;
}

bool ps_isPad()
{
    return pa::Screen::idiom() == pa::Screen::IDIOM_PAD;
}

bool ps_isRetina()
{
    return pa::Screen::scale() > 1.0f;
}

float ps_getScreenRotation()
{
    return s_rotation;
}

void ps_setScreenRotation(float degrees)
{
    s_rotation = degrees;
}
