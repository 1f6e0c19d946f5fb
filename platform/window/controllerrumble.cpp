/*
 * Keeps the last level of both motors, because SDL sets the pair in one call, and sends them to
 * the open controllers on each set().
 */
#include "platform/window/controllerrumble.h"

#include <SDL.h>

namespace pw {

namespace {

float g_levels[2] = {0.0f, 0.0f};

Uint16 strength(float amount)
{
    const float clamped = amount < 0.0f ? 0.0f : (amount > 1.0f ? 1.0f : amount);
    // Rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768.
    return static_cast<Uint16>(clamped * 65535.0f + 0.5f);
}

}  // namespace

int ControllerRumble::set(int motor, float amount)
{
    g_levels[motor & 1] = amount;
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        return 0;
    // The large motor is the low-frequency one.
    const Uint16 low = strength(g_levels[LARGE]), high = strength(g_levels[SMALL]);
    int took = 0;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // Null for a joystick not opened as a controller.
        SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (pad && SDL_GameControllerRumble(pad, low, high, RENEW_MS) == 0)
            ++took;
    }
    return took;
}

}  // namespace pw
