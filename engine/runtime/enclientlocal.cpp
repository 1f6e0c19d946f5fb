/*
 * Starts a client without viewport or hold, and finds its window through the viewport.
 */
#include "engine/runtime/enclientlocal.h"

#include "engine/runtime/enginewindow.h"

enClientLocal::enClientLocal(int index) : m_viewport(nullptr), m_index(index), m_hold(0) { }

EngineWindow* enClientLocal::getWindow() const
{
    return m_viewport ? m_viewport->window : nullptr;
}
