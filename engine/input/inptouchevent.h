#pragma once

#include <cstdint>

#include "engine/common/linkedlist.h"
#include "engine/platform/memorymanager.h"

// One finger of a touch event.
struct inpTouchPoint {
    enum Phase { BEGAN = 1, STATIONARY = 2, MOVED = 3, ENDED = 4 };

    int32_t phase;
    uint8_t primary;  // set by the device on the first finger of a gesture
    int32_t tapCount;
    float x, y;
    float previousX, previousY;
    void* identity;  // the same for one finger from began to ended
    uint8_t flag;
};

// The value of the "Touch" device's input: every finger of one platform
// event. Owns its points; a posted event and its points belong to the input
// system, which frees them after dispatch.
class inpTouchEvent {
public:
    enum Action { BEGAN = 1, ENDED = 2, MOVED = 4 };
    typedef LinkedList<inpTouchPoint*, MEM_MAIN> PointList;

    inpTouchEvent() : action(0) { }
    ~inpTouchEvent() { clear(); }

    inpTouchEvent(const inpTouchEvent&) = delete;
    inpTouchEvent& operator=(const inpTouchEvent&) = delete;

    // Appends a zeroed point in "Main Memory".
    inpTouchPoint* addPoint();
    // Frees every point.
    void clear();

    int32_t action;
    PointList touches;
};
