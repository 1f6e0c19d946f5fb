#pragma once

class inpDeviceInstance;
class inpManager;

// The keypad's keyboard traits, as the text entry configures them; the
// values are the phone's own enumerations, kept as they are.
struct iOS_KeypadTraits {
    int keyboardType;
    int returnKeyType;
    int keyboardAppearance;
    int autocapitalizationType;
};

// Input services of the platform layer.

// Builds and registers "Touch", "Accelerometer" and "Keyboard" (and the
// desktop's "Mouse" and "Controller"), each with a registered instance
// except the controller's, which comes with a pad; → 1, or 0 when a
// registration fails.
int ps_createInputDevices();
// The client's input manager, which the GL view posts to; null: none.
void ps_setInputManager(inpManager* manager);
// Turns a touch position from the view's points into landscape screen
// pixels (direction 1) or back (any other direction).
void ps_transformTouchPoint(float* x, float* y, int direction);
// Hides the keypad, then with show 1 shows it for at most maxLength
// characters (0: no limit) with the given traits (null keeps the last).
void ps_showKeypad(int show, unsigned maxLength, const iOS_KeypadTraits* traits);
void ps_setKeypadText(const char* text);
// The keypad's text, valid until it changes.
const char* ps_getKeypadText();

// The instances the platform made, for posting; null until made.
enum iOS_InputDevice { IOS_TOUCH, IOS_ACCELEROMETER, IOS_KEYBOARD, IOS_MOUSE, IOS_CONTROLLER, IOS_DEVICE_COUNT };
inpDeviceInstance* iOS_inputInstance(iOS_InputDevice device);
// A controller instance for a pad that was plugged in (made once, kept for
// the next pad); null without a running input subsystem.
inpDeviceInstance* iOS_controllerConnected();
// Installs the device builder and the manager hand-over in the input
// subsystem; called by the shell before the engine initialises.
void iOS_installInput();
// Gives every text entry the keypad above.
void iOS_installKeypad();
