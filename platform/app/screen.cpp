/*
 * Keeps the device's idiom and scale in two atomics and derives the size in points from the idiom
 * alone.
 */
#include "platform/app/screen.h"

#include <atomic>

#include "platform/foundation/deviceinfo.h"

namespace pa {

namespace {

std::atomic<int> s_idiom(Screen::IDIOM_PAD);
std::atomic<float> s_scale(1.0f);

}  // namespace

void Screen::setDevice(Idiom idiom, float scale)
{
    s_idiom = idiom;
    // Zero, negative and NaN scales all fail the comparison and become 1.
    s_scale = scale > 0.0f ? scale : 1.0f;
    // The service clients report the device from here too.
    pf::DeviceInfo::overrideIsPad(idiom == IDIOM_PAD ? 1 : 0);
}

Screen::Idiom Screen::idiom()
{
    return static_cast<Idiom>(s_idiom.load());
}

float Screen::scale()
{
    return s_scale;
}

void Screen::bounds(int* width, int* height)
{
    // A phone at scale 2 still answers 320 x 480.
    const bool pad = idiom() == IDIOM_PAD;
    *width = pad ? 768 : 320;
    *height = pad ? 1024 : 480;
}

}  // namespace pa
