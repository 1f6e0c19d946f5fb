#pragma once

#include <vector>

#include "engine/input/inpkeyboard.h"
#include "engine/input/inpmanager.h"
#include "engine/input/inptouch.h"

class inpContext;
class inpListener;

// A keyboard and a mouse in one input manager, as a client has them:
// contexts bound here have their "Keyboard.*" and "Mouse.*" texts resolved
// as the input subsystem would, so events reach the handlers through the
// real dispatch, modifiers included.
class tsKeyboard {
public:
    enum { KEYBOARD_ID = 51, MOUSE_ID = 52 };
    enum Key {
        BACKSPACE = 14,
        ENTER = 28,
        CTRL = 29,
        SHIFT = 53,
        HOME = 71,
        LEFT = 75,
        RIGHT = 77,
        END = 79,
        DELETE = 83
    };

    tsKeyboard();
    ~tsKeyboard();

    void bind(inpListener* listener, inpContext* context);
    void unbind(inpListener* listener, inpContext* context);
    // Press and release, each dispatched.
    void tap(int key);
    void hold(int key, int down);
    void type(const char* utf8);
    void mouseAt(float x, float y);
    void mouseButton(int value);
    void mouseButtonOf(int button, int value);
    // One wheel notch: pressed and released.
    void mouseWheel(int input);

private:
    void resolve(inpContext* context);
    void dispatch() { m_manager.update(); }

    inpKeyboard m_keyboard;
    inpMouse m_mouse;
    inpDeviceInstance* m_keys;
    inpDeviceInstance* m_pointer;
    inpManager m_manager;
};
