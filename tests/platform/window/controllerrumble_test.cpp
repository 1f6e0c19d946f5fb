// The pads' motors through SDL's virtual game controller, which reports
// every rumble request it is given.

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/window/controllerrumble.h"

namespace {

// Attaches a virtual game controller whose rumble callback writes into a Motors record, then
// drives ControllerRumble::set and compares what arrived. The callback receives both strengths at
// once, so the record shows the whole state of the pad after a change to one motor.
struct Motors {
    int calls = 0;
    Uint16 low = 0;
    Uint16 high = 0;
};

int record(void* user, Uint16 low, Uint16 high)
{
    Motors* m = static_cast<Motors*>(user);
    ++m->calls;
    m->low = low;
    m->high = high;
    return 0;
}

TEST(ControllerRumble, BothMotorsReachEveryOpenPadClampedAndNothingWithoutOne)
{
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    EXPECT_EQ(0, pw::ControllerRumble::set(pw::ControllerRumble::LARGE, 0.0f)) << "no pad attached";

    Motors motors;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // SDL hands this pointer back to record, so motors must outlive the attached device.
    desc.userdata = &motors;
    desc.Rumble = record;
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_GameController* pad = SDL_GameControllerOpen(device);
    ASSERT_NE(nullptr, pad) << SDL_GetError();

    // The rows build on each other: set changes one motor and the other keeps its strength. SMALL
    // at 0.5 gives 0.5 * 65535 = 32767.5, rounded up to 32768, while low stays at 65535 from the
    // row before.
    const struct {
        int motor;
        float amount;
        Uint16 low, high;
    } cases[] = {
        {pw::ControllerRumble::LARGE, 1.0f, 65535, 0},
        {pw::ControllerRumble::SMALL, 0.5f, 65535, 32768},
        {pw::ControllerRumble::LARGE, -1.0f, 0, 32768},  // clamped
        {pw::ControllerRumble::LARGE, 2.0f, 65535, 32768},
        {pw::ControllerRumble::SMALL, 0.0f, 65535, 0},
    };
    for (const auto& c : cases) {
        const int before = motors.calls;
        EXPECT_EQ(1, pw::ControllerRumble::set(c.motor, c.amount)) << c.motor << " " << c.amount;
        // One set makes exactly one request, carrying both motors together.
        EXPECT_EQ(before + 1, motors.calls) << c.motor << " " << c.amount;
        EXPECT_EQ(c.low, motors.low) << c.motor << " " << c.amount;
        EXPECT_EQ(c.high, motors.high) << c.motor << " " << c.amount;
    }

    SDL_GameControllerClose(pad);
    SDL_JoystickDetachVirtual(device);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
