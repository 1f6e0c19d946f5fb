#pragma once

#include "engine/input/inptouchevent.h"
#include "engine/ui/uihierarchy.h"

// The touch of a cursor event that belongs to the widget receiving it, or null.
inline inpTouchPoint* uiPrimaryTouch(uiCursorEvent* event)
{
    if (!event || !event->touches)
        return nullptr;
    for (uiTouchList::Node* n = event->touches->head(); n; n = n->next)
        if (n->value->primary)
            return n->value;
    return nullptr;
}
