#pragma once

#include <cstdint>

#include <cstring>

#include "engine/input/inpcontext.h"
#include "engine/input/inpdevice.h"
#include "engine/input/inpdeviceinstance.h"
#include "engine/platform/memorymanager.h"

// A "Touch" device whose instance feeds a hierarchy's "Touches" item; one
// finger, in screen points.
class GlesTouchDevice : public inpDevice {
public:
    explicit GlesTouchDevice(int id) : inpDevice("Touch", 1)
    {
        addInput(0, "Touches", INP_TOUCHES, 0);
        setId(id);
        instance = createInstance(0);
    }
    // Binds the cursor context's "Touches" item to this device, as the input
    // subsystem resolves "Touch.Touches", with the listener (a hierarchy).
    void feed(inpListener* listener, inpContext* cursor)
    {
        cursor->declare();
        for (inpItem* item = cursor->items(); item; item = item->next)
            if (std::strcmp(item->name, "Touches") == 0) {
                item->binding.device = id();
                item->binding.input = 0;
            }
        instance->bindContext(listener, cursor);
    }
    void post(int action, int phase, float x, float y)
    {
        inpTouchEvent* event = memNew(MEM_MAIN, inpTouchEvent)();
        event->action = action;
        inpTouchPoint* p = event->addPoint();
        p->phase = phase;
        p->tapCount = 1;
        p->x = p->previousX = x;
        p->y = p->previousY = y;
        p->identity = reinterpret_cast<void*>(static_cast<intptr_t>(1));
        instance->onTouches(0, 0, event);
    }
    inpDeviceInstance* instance = nullptr;
};
