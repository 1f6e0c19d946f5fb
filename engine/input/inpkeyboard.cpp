/*
 * Sets up the keyboard as 99 buttons, numbered by their place in a name table, followed by one
 * character input at index 99. Code that names a key by number, such as ENTER at 28, depends on
 * the table's order.
 */
#include "engine/input/inpkeyboard.h"

#include "engine/input/inpcontext.h"

namespace {

// Index order; index 0 has no name.
const char* const kKeys[inpKeyboard::CHAR] = {
    "", "Escape", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab", "Q", "W", "E", "R",
    "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "Ctrl", "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", "~",
    "\\", "Z", "X", "C", "V", "B", "N", "M", "Comma", "Period", "/", "Shift", "*", "Alt", "Space", "CapsLock", "F1",
    "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Pause", "ScrollLock", "PrintScreen", "Home", "Up",
    "PageUp", "KeypadMinus", "Left", "Keypad5", "Right", "KeypadPlus", "End", "Down", "PageDown", "Insert", "Delete",
    "KeypadHome", "KeypadUp", "KeypadPageUp", "KeypadLeft", "KeypadRight", "KeypadEnd", "KeypadDown",
    "KeypadPageDown", "KeypadInsert", "KeypadDelete", "KeypadNumLock", "KeypadEnter", "KeypadSlash", "F11", "F12",
};

}  // namespace

inpKeyboard::inpKeyboard() : inpDevice("Keyboard", INPUT_COUNT)
{
    // A table with fewer than CHAR entries would still compile, and this loop would pass null
    // names for the rest.
    for (int index = 0; index < CHAR; ++index)
        addInput(index, kKeys[index], INP_BUTTON, 0);
    addInput(CHAR, "Char", INP_CHAR, 0);
}
