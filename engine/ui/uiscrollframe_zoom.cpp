/*
 * Adds zooming around the cursor to the scroll frame by scaling an inner frame that holds the
 * content. The cursor handler records the screen position, and a zoom step notes which content
 * point lies under it before changing the scale. The next preUpdate compares that point with the
 * one now under the cursor, shifts the bars by the difference and then lets the base class place
 * them for the new size.
 */
#include "engine/ui/uiscrollframe_zoom.h"

#include <cstring>

#include "engine/input/inpcontext.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uiscrollbar.h"

namespace {

// The factors are reciprocal, 1 / 1.05 = 0.952381, so one step out undoes one step in.
const float kZoomIn = 1.05f;
const float kZoomOut = 0.952381f;

void declareContext();
inpContext s_context(0, "uiScrollFrame_Zoom", "uiScrollFrame", declareContext);

void declareContext()
{
    inpContext* c = &s_context;
    inpContext::addAxis(c, "CursorMove", "Cursor Move", uiScrollFrame_Zoom::s_onCursorMove, "Mouse.Axis", 1);
    inpContext::addAction(c, "ZoomIn", "Zoom In", uiScrollFrame_Zoom::s_onZoomIn, "Keyboard.Ctrl+Mouse.WheelUp", 2);
    inpContext::addAction(
        c, "ZoomOut", "Zoom Out", uiScrollFrame_Zoom::s_onZoomOut, "Keyboard.Ctrl+Mouse.WheelDown", 2);
    inpContext::addAction(
        c, "ZoomDefault", "Zoom Default", uiScrollFrame_Zoom::s_onZoomDefault, "Keyboard.Ctrl+Mouse.ButtonMiddle", 0);
}

uiScrollFrame_Zoom* zoomOf(inpListener* listener)
{
    return listener ? static_cast<uiScrollFrame_Zoom*>(static_cast<Object*>(listener)) : nullptr;
}

}  // namespace

objType uiScrollFrame_Zoom::s_type("uiScrollFrame_Zoom", &uiScrollFrame::s_type, objCreate<uiScrollFrame_Zoom>);

uiScrollFrame_Zoom::uiScrollFrame_Zoom() : m_zoom(nullptr), m_pending(false)
{
    m_cursor[0] = m_cursor[1] = m_cursor[2] = 0;
    m_anchor[0] = m_anchor[1] = m_anchor[2] = 0;
    uiFrame* zoom = new uiFrame();
    zoom->setName("<zoom>");
    // The base class version puts the inner frame into the clipped content; m_zoom is set
    // afterwards and from then on receives the ordinary children.
    uiScrollFrame::addChild(zoom, nullptr);
    m_zoom = zoom;
}

int uiScrollFrame_Zoom::addChild(Object* child, Object* after)
{
    // Bars and backgrounds go to the base class so that they are not scaled with the content.
    const bool own = !m_zoom ||
        (child && (child->getType()->isA(&uiScrollBar::s_type) || child->getType()->isA(&uiBackground::s_type)));
    return own ? uiScrollFrame::addChild(child, after) : m_zoom->addChild(child, after);
}

inpContext* uiScrollFrame_Zoom::getHoverInputContext()
{
    return &s_context;
}

void uiScrollFrame_Zoom::setCursor(float x, float y)
{
    m_cursor[0] = x;
    m_cursor[1] = y;
    m_cursor[2] = 0;
}

void uiScrollFrame_Zoom::zoom(float factor)
{
    if (!m_zoom)
        return;
    // The anchor must be taken before setScale, while the old scale still tells which point is
    // under the cursor.
    memcpy(m_anchor, m_cursor, sizeof(m_anchor));
    m_zoom->screenToLocal(m_anchor);
    m_pending = true;
    const float* s = m_zoom->scale();
    const float scaled[3] = {s[0] * factor, s[1] * factor, s[2]};
    m_zoom->setScale(scaled);
}

void uiScrollFrame_Zoom::zoomDefault()
{
    // Takes no anchor, so this change by itself brings no bar correction in preUpdate.
    const float one[3] = {1, 1, 1};
    if (m_zoom)
        m_zoom->setScale(one);
}

// The bars move the content so the point under the cursor stays put.
int uiScrollFrame_Zoom::preUpdate(float frameTime)
{
    if (m_pending && m_zoom) {
        // The matrix has to carry the new scale before the cursor is converted again.
        m_zoom->updateLocalMatrix();
        float now[3] = {m_cursor[0], m_cursor[1], 0};
        m_zoom->screenToLocal(now);
        // The difference is in unscaled content units, so the scale turns it into bar units. A
        // point at 100 zoomed by 1.05 leaves 95.238 under the cursor; 1.05 * 4.762 moves the bar
        // by 5.
        const float* s = m_zoom->scale();
        if (uiScrollBar* h = horzBar())
            h->setValue(h->value() + s[0] * (m_anchor[0] - now[0]));
        if (uiScrollBar* v = vertBar())
            v->setValue(v->value() + s[1] * (m_anchor[1] - now[1]));
        m_pending = false;
        // Set before the base call, so the bars get their new range and page in this same update.
        m_state |= STATE_SIZE_CHANGED;
    }
    return uiScrollFrame::preUpdate(frameTime);
}

int uiScrollFrame_Zoom::s_onCursorMove(int, inpListener* listener, inpItem*, float x, float y)
{
    if (uiScrollFrame_Zoom* frame = zoomOf(listener))
        frame->setCursor(x, y);
    return 0;
}

// A wheel notch comes as a press and a release: one step per notch.
int uiScrollFrame_Zoom::s_onZoomIn(int, inpListener* listener, inpItem*, int value)
{
    uiScrollFrame_Zoom* frame = zoomOf(listener);
    // The release arrives with value 0 and does not zoom, yet it still returns 1 like the press.
    if (frame && value)
        frame->zoom(kZoomIn);
    return frame ? 1 : 0;
}

int uiScrollFrame_Zoom::s_onZoomOut(int, inpListener* listener, inpItem*, int value)
{
    uiScrollFrame_Zoom* frame = zoomOf(listener);
    if (frame && value)
        frame->zoom(kZoomOut);
    return frame ? 1 : 0;
}

int uiScrollFrame_Zoom::s_onZoomDefault(int, inpListener* listener, inpItem*, int value)
{
    uiScrollFrame_Zoom* frame = zoomOf(listener);
    if (frame && value)
        frame->zoomDefault();
    return frame ? 1 : 0;
}
