/*
 * Allocates and frees a touch event's points; addPoint() and clear() must keep using the same
 * memory pool.
 */
#include "engine/input/inptouchevent.h"

#include <cstring>

inpTouchPoint* inpTouchEvent::addPoint()
{
    inpTouchPoint* point = static_cast<inpTouchPoint*>(memAlloc(MEM_MAIN, sizeof(inpTouchPoint)));
    memset(point, 0, sizeof(*point));
    touches.append(point);
    return point;
}

void inpTouchEvent::clear()
{
    while (touches.head())
        memFree(MEM_MAIN, touches.popFront());
}
