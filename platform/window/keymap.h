#pragma once

namespace pw {

// The keyboard device's number of an SDL scan code (PC scan codes: 1 Escape,
// 2 to 11 the digits, 28 Enter, 72 Up; the keypad's keys and F11, F12 after
// 83); 0 for keys it has none for. Left and right modifier keys share theirs.
int keyNumber(int sdlScancode);

}  // namespace pw
