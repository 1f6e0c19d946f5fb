/*
 * Translates SDL scan codes into the keyboard device's key numbers through one constant table,
 * searched from the front on each call. The window asks it for key presses and releases and drops
 * those that come back as 0.
 */
#include "platform/window/keymap.h"

#include <SDL.h>

namespace pw {

namespace {

// One row of the table. Several scan codes may share a number, as both Ctrl keys do with 29, both
// Shift keys with 53 and both Alt keys with 55, so a number cannot always be turned back into one
// key.
struct KeyCode {
    SDL_Scancode sdl;
    // Runs from 1 to 98 in the table; 0 must stay unused, as it is the answer for a key without a
    // number.
    int pc;
};

// Numbered as the keyboard device numbers its keys.
const KeyCode kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 1},       {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},            {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},            {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},            {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},            {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},           {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},      {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},         {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},           {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},           {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},           {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},           {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},           {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},       {SDL_SCANCODE_RCTRL, 29},
    {SDL_SCANCODE_A, 30},           {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},           {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},           {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},           {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},           {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},  {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_BACKSLASH, 42},   {SDL_SCANCODE_Z, 43},
    {SDL_SCANCODE_X, 44},           {SDL_SCANCODE_C, 45},
    {SDL_SCANCODE_V, 46},           {SDL_SCANCODE_B, 47},
    {SDL_SCANCODE_N, 48},           {SDL_SCANCODE_M, 49},
    {SDL_SCANCODE_COMMA, 50},       {SDL_SCANCODE_PERIOD, 51},
    {SDL_SCANCODE_SLASH, 52},       {SDL_SCANCODE_LSHIFT, 53},
    {SDL_SCANCODE_RSHIFT, 53},      {SDL_SCANCODE_KP_MULTIPLY, 54},
    {SDL_SCANCODE_LALT, 55},        {SDL_SCANCODE_RALT, 55},
    {SDL_SCANCODE_SPACE, 56},       {SDL_SCANCODE_CAPSLOCK, 57},
    {SDL_SCANCODE_F1, 58},          {SDL_SCANCODE_F2, 59},
    {SDL_SCANCODE_F3, 60},          {SDL_SCANCODE_F4, 61},
    {SDL_SCANCODE_F5, 62},          {SDL_SCANCODE_F6, 63},
    {SDL_SCANCODE_F7, 64},          {SDL_SCANCODE_F8, 65},
    {SDL_SCANCODE_F9, 66},          {SDL_SCANCODE_F10, 67},
    {SDL_SCANCODE_PAUSE, 68},       {SDL_SCANCODE_SCROLLLOCK, 69},
    {SDL_SCANCODE_PRINTSCREEN, 70}, {SDL_SCANCODE_HOME, 71},
    {SDL_SCANCODE_UP, 72},          {SDL_SCANCODE_PAGEUP, 73},
    {SDL_SCANCODE_KP_MINUS, 74},    {SDL_SCANCODE_LEFT, 75},
    {SDL_SCANCODE_KP_5, 76},        {SDL_SCANCODE_RIGHT, 77},
    {SDL_SCANCODE_KP_PLUS, 78},     {SDL_SCANCODE_END, 79},
    {SDL_SCANCODE_DOWN, 80},        {SDL_SCANCODE_PAGEDOWN, 81},
    {SDL_SCANCODE_INSERT, 82},      {SDL_SCANCODE_DELETE, 83},
    {SDL_SCANCODE_KP_7, 84},        {SDL_SCANCODE_KP_8, 85},
    {SDL_SCANCODE_KP_9, 86},        {SDL_SCANCODE_KP_4, 87},
    {SDL_SCANCODE_KP_6, 88},        {SDL_SCANCODE_KP_1, 89},
    {SDL_SCANCODE_KP_2, 90},        {SDL_SCANCODE_KP_3, 91},
    {SDL_SCANCODE_KP_0, 92},        {SDL_SCANCODE_KP_PERIOD, 93},
    {SDL_SCANCODE_NUMLOCKCLEAR, 94}, {SDL_SCANCODE_KP_ENTER, 95},
    {SDL_SCANCODE_KP_DIVIDE, 96},   {SDL_SCANCODE_F11, 97},
    {SDL_SCANCODE_F12, 98},
};

}  // namespace

// Takes a plain int, so a value outside SDL's scan codes is no error and gives 0 like an unlisted
// key. SDL_SCANCODE_UP gives 72.
int keyNumber(int sdlScancode)
{
    // The first match wins. Each scan code has one row, so the order of the rows does not change
    // an answer; a second row for the same code would never be reached.
    for (const KeyCode& key : kKeys)
        if (key.sdl == sdlScancode)
            return key.pc;
    return 0;
}

}  // namespace pw
