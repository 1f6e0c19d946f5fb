#pragma once

#include "engine/ui/uitriggercontrol.h"

// A value control's change: first to its listener, then to its client as
// "ValueChanged" with the control as object.
inline void uiReportValueChanged(uiControl* control)
{
    uiControlEvent event = {};
    event.kind = UI_EVENT_VALUE_CHANGED;
    event.sender = control;
    control->onAction(&event);
    uiTriggerControl::s_sendClientObjectEvent(control->getClientId(), "ValueChanged", control);
}

// An activation to the control's listener (and, for a trigger control, its command).
inline void uiReportActivated(uiControl* control)
{
    uiControlEvent event = {};
    event.kind = UI_EVENT_ACTIVATED;
    event.sender = control;
    control->onAction(&event);
}
