#pragma once

#include "engine/input/inpdevice.h"

// The device "Keyboard": 99 keys and the character input "Char".
class inpKeyboard : public inpDevice {
public:
    enum { INPUT_COUNT = 100, ENTER = 28, CHAR = 99 };

    inpKeyboard();
};
