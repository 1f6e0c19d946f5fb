#pragma once

#include "platform/window/window.h"

// Shows the marketing client's content pages in web views over the game's
// window: installs the web view and close button makers the content
// requests use, dims the game's picture under a shown unit and keeps the
// game's input from it (Escape closes the unit when its close button may
// show), pumps the web view's toolkit with the main run loop and keeps the
// client's interface orientation in step with the window. SIGUSR1 raises
// the memory warning, which empties the idle content views.
void installMarketingContentView();

// What of the window's input stops at a shown unit's overlay, which lies
// over the whole game: presses, pointer movement (held or not, so nothing
// under the dimming lights up or aims), keys and typing. Releases go on, so
// nothing stays held; focus changes are the page's business.
inline bool marketingOverlayHolds(const pw::Event& event)
{
    switch (event.type) {
    case pw::Event::POINTER_DOWN:
    case pw::Event::POINTER_MOVED:
    case pw::Event::MOUSE_MOVED:
    case pw::Event::TEXT: return true;
    case pw::Event::KEY:
    case pw::Event::MOUSE_BUTTON:
    case pw::Event::CONTROLLER_BUTTON: return event.down;
    default: return false;
    }
}
