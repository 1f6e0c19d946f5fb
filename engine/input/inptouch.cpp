/*
 * Describes the stock devices: each constructor registers its inputs with inpDevice at the fixed
 * indices of the class's enum. Device name and input name together form the text a binding uses,
 * such as "Mouse.WheelUp", so renaming either breaks saved bindings.
 */
#include "engine/input/inptouch.h"

#include "engine/input/inpcontext.h"

inpTouch::inpTouch() : inpDevice("Touch", INPUT_COUNT)
{
    addInput(TOUCHES, "Touches", INP_TOUCHES, 0);
}

// The input's name is the one the bindings know it by.
inpAccelerometer::inpAccelerometer() : inpDevice("Accelerometer", INPUT_COUNT)
{
    addInput(MOTION, "Touch", INP_MOTION, 0);
}

inpMouse::inpMouse() : inpDevice("Mouse", INPUT_COUNT)
{
    addInput(AXIS, "Axis", INP_AXIS, 0);
    addInput(BUTTON_LEFT, "ButtonLeft", INP_BUTTON, 0);
    addInput(BUTTON_MIDDLE, "ButtonMiddle", INP_BUTTON, 0);
    addInput(BUTTON_RIGHT, "ButtonRight", INP_BUTTON, 0);
    addInput(WHEEL_UP, "WheelUp", INP_BUTTON, 0);
    addInput(WHEEL_DOWN, "WheelDown", INP_BUTTON, 0);
}

inpController::inpController() : inpDevice("Controller", INPUT_COUNT)
{
    // The order must match the enum in the header: entry 11, "DPad_Up", is DPAD_UP.
    static const char* const kButtons[BUTTON_COUNT] = {"A", "B", "X", "Y", "Back", "Guide", "Start", "LeftThumb",
        "RightThumb", "LeftShoulder", "RightShoulder", "DPad_Up", "DPad_Down", "DPad_Left", "DPad_Right"};
    for (int index = 0; index < BUTTON_COUNT; ++index)
        addInput(index, kButtons[index], INP_BUTTON, 0);
    // Sticks and triggers follow the 15 buttons at 15 to 18, which makes INPUT_COUNT 19.
    addInput(LEFT_STICK, "LeftStick", INP_AXIS, 1);
    addInput(RIGHT_STICK, "RightStick", INP_AXIS, 1);
    addInput(LEFT_TRIGGER, "LeftTrigger", INP_TRIGGER, 0);
    addInput(RIGHT_TRIGGER, "RightTrigger", INP_TRIGGER, 0);
}
