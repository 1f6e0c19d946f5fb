#pragma once

#include "engine/input/inpdevice.h"

// The device "Touch": every finger on the screen as one list.
class inpTouch : public inpDevice {
public:
    enum { INPUT_COUNT = 1, TOUCHES = 0 };

    inpTouch();
};

// The device "Accelerometer": one three-value motion input.
class inpAccelerometer : public inpDevice {
public:
    enum { INPUT_COUNT = 1, MOTION = 0 };

    inpAccelerometer();
};

// The device "Mouse": the pointer as an axis of fractions of the screen
// (0 to 1) and its buttons.
class inpMouse : public inpDevice {
public:
    enum {
        INPUT_COUNT = 6,
        AXIS = 0,
        BUTTON_LEFT = 1,
        BUTTON_MIDDLE = 2,
        BUTTON_RIGHT = 3,
        WHEEL_UP = 4,
        WHEEL_DOWN = 5
    };

    inpMouse();
};

// The device "Controller": a game pad's buttons in the pad's own order,
// its two sticks as axes from -1 to 1 and its two triggers from 0 to 1.
class inpController : public inpDevice {
public:
    enum {
        A = 0,
        B,
        X,
        Y,
        BACK,
        GUIDE,
        START,
        LEFT_THUMB,
        RIGHT_THUMB,
        LEFT_SHOULDER,
        RIGHT_SHOULDER,
        DPAD_UP,
        DPAD_DOWN,
        DPAD_LEFT,
        DPAD_RIGHT,
        BUTTON_COUNT,
        LEFT_STICK = BUTTON_COUNT,
        RIGHT_STICK,
        LEFT_TRIGGER,
        RIGHT_TRIGGER,
        INPUT_COUNT
    };

    inpController();
};
