/*
 * Builds the platform's input devices, keeps one instance of each for event posting, and passes
 * the client's input manager on to the GL view. iOS_installInput hands two callbacks to the input
 * subsystem: the device builder, which fills the instance table, and the manager hook, which
 * tracks the current manager. Event posters then read the table through iOS_inputInstance; the
 * controller's slot stays null until iOS_controllerConnected fills it. Touch points are converted
 * separately, from the orientation and screen size at the time of the call.
 */
#include "shell/ios_input.h"

#include "engine/input/inpdevice.h"
#include "engine/input/inpdeviceinstance.h"
#include "engine/input/inpkeyboard.h"
#include "engine/input/inpsubsystem.h"
#include "engine/input/inptouch.h"
#include "engine/platform/ios/ios_platform.h"
#include "platform/app/screen.h"
#include "platform/window/controllerrumble.h"
#include "shell/ios_appdelegate.h"
#include "shell/ios_eaglview.h"

namespace {

// One instance each, kept while their device lives.
inpDeviceInstance* s_instances[IOS_DEVICE_COUNT] = {};
// Set only after all the devices are registered, so a failed build leaves no controller to make an
// instance of.
inpDevice* s_controller = nullptr;
inpManager* s_manager = nullptr;

iOS_EAGLView* glView()
{
    iOS_AppDelegate* delegate = iOS_AppDelegate::s_instance();
    return delegate ? delegate->glView() : nullptr;
}

// → the device's id, or -1 after deleting it.
int registerDevice(inpSubsystem* input, inpDevice* device)
{
    const int id = input->registerDevice(device);
    if (id == -1)
        delete device;
    return id;
}

// The first manager made stays current until it goes itself; another one made meanwhile is
// ignored, and so is its end.
void onManager(inpManager* manager, int made)
{
    if (made && !s_manager)
        ps_setInputManager(manager);
    else if (!made && manager == s_manager)
        ps_setInputManager(nullptr);
}

}  // namespace

int ps_createInputDevices()
{
    // Pointers from an earlier run of the subsystem are dropped before anything can fail, so
    // callers get null and not an old instance.
    inpSubsystem* input = inpSubsystem::s_running();
    for (inpDeviceInstance*& instance : s_instances)
        instance = nullptr;
    s_controller = nullptr;
    if (!input)
        return 0;
    // The phone's three in their order, then the desktop's pointer and pad.
    inpDevice* const devices[IOS_DEVICE_COUNT] = {
        new inpTouch(), new inpAccelerometer(), new inpKeyboard(), new inpMouse(), new inpController()};
    for (int i = 0; i < IOS_DEVICE_COUNT; ++i) {
        if (registerDevice(input, devices[i]) == -1) {
            // registerDevice has deleted the device at i, and those before it are registered, so
            // only the ones after it are left to delete.
            for (int rest = i + 1; rest < IOS_DEVICE_COUNT; ++rest)
                delete devices[rest];
            return 0;
        }
        // A pad's instance waits for a pad.
        if (i != IOS_CONTROLLER)
            s_instances[i] = devices[i]->createInstance(1);
    }
    s_controller = devices[IOS_CONTROLLER];
    return 1;
}

inpDeviceInstance* iOS_inputInstance(iOS_InputDevice device)
{
    if (!inpSubsystem::s_running() || device < 0 || device >= IOS_DEVICE_COUNT)
        return nullptr;
    return s_instances[device];
}

inpDeviceInstance* iOS_controllerConnected()
{
    if (!inpSubsystem::s_running() || !s_controller)
        return nullptr;
    if (!s_instances[IOS_CONTROLLER]) {
        s_instances[IOS_CONTROLLER] = s_controller->createInstance(1);
        // The frame's summed rumble goes to the pads' motors.
        if (s_instances[IOS_CONTROLLER])
            s_instances[IOS_CONTROLLER]->setOutput(
                [](void*, int motor, float amount) { pw::ControllerRumble::set(motor, amount); }, nullptr);
    }
    return s_instances[IOS_CONTROLLER];
}

void ps_setInputManager(inpManager* manager)
{
    // Kept even when there is no view yet, because onManager compares against it.
    s_manager = manager;
    if (iOS_EAGLView* view = glView())
        view->setInputManager(manager);
}

// On a 320 x 480 phone s is 2: with orientation 3 the view point (100, 50) becomes (2 * 50, 2 *
// (320 - 100)) = (100, 440), and the way back gives (320 - 440 / 2, 100 / 2) = (100, 50). The two
// directions must be changed together, or a round trip no longer returns its point.
void ps_transformTouchPoint(float* x, float* y, int direction)
{
    if (!x || !y)
        return;
    iOS_AppDelegate* delegate = iOS_AppDelegate::s_instance();
    const int orientation = delegate ? delegate->oldOrient() : 0;
    int width = 0, height = 0;
    pa::Screen::bounds(&width, &height);
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const float s = pa::Screen::idiom() == pa::Screen::IDIOM_PAD ? 1.0f : 2.0f;
    // Copied first, because *x is overwritten before *y is worked out from the old x.
    const float px = *x, py = *y;
    // Before the first landscape orientation the point stays as it is.
    if (direction == 1) {
        if (orientation == 3) {
            *x = s * py;
            *y = s * (W - px);
        } else if (orientation == 4) {
            *x = s * (H - py);
            *y = s * px;
        }
    } else {
        if (orientation == 3) {
            *x = W - py / s;
            *y = px / s;
        } else if (orientation == 4) {
            *x = py / s;
            *y = H - px / s;
        }
    }
}

void iOS_installInput()
{
    inpSubsystem::s_setCreateDevices(ps_createInputDevices);
    inpSubsystem::s_setManagerHook(onManager);
}
