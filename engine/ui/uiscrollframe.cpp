/*
 * Moves content inside a clip frame and keeps up to two scroll bars in step with it. Where an axis
 * has a bar, a new offset is written to the bar, and the bar's change event carries it on to the
 * clip frame; without bars the clip frame is set directly. Offsets run against the finger and
 * against m_velocity: an undamped finger move of +10 lowers the offset by 10. preUpdate places the
 * bars after a size change and then coasts unless a finger is tracked, while postUpdate lays the
 * bars out again when the bounds are dirty.
 */
#include "engine/ui/uiscrollframe.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "engine/input/inpcontext.h"
#include "engine/input/inptouchevent.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uiclipframe.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiprimarytouch.h"
#include "engine/ui/uiscrollbar.h"

namespace {

// A finger must move this far along a scrollable direction before the frame
// takes the drag over.
const float kTakeover = 5.0f;
// kDecay and kSpring are multiplied by the frame time: at 0.1 a velocity of 100 loses 50 and an
// overshoot of 20 shrinks by 10.
const float kDecay = 5.0f;
const float kSpring = 5.0f;
const float kRest = 0.001f;

// The context takes this function and the function registers on the context, so it has to be
// declared first.
void declareContext();
inpContext s_context(0, "uiScrollFrame", nullptr, declareContext);

void declareContext()
{
    inpContext::addAction(&s_context, "ScrollUp", "Scroll Up", uiScrollFrame::s_onScrollUp, "Mouse.WheelUp", 3);
    inpContext::addAction(&s_context, "ScrollDown", "Scroll Down", uiScrollFrame::s_onScrollDown, "Mouse.WheelDown", 3);
}

uiScrollFrame* frameOf(inpListener* listener)
{
    // The casts are unchecked, so the actions of this context must only be bound to uiScrollFrame
    // listeners.
    return listener ? static_cast<uiScrollFrame*>(static_cast<Object*>(listener)) : nullptr;
}

bool named(const Object* object, const char* name)
{
    return object->getName() && strcasecmp(object->getName(), name) == 0;
}

}  // namespace

void uiScrollFrameDeclare(objType* t)
{
    t->addBool("AutoHideScroll", OBJ_OFFSET(uiScrollFrame, m_autoHide), true);
}

objType uiScrollFrame::s_type("uiScrollFrame", &uiFrame::s_type, objCreate<uiScrollFrame>, uiScrollFrameDeclare);

uiScrollFrame::uiScrollFrame()
    : m_autoHide(true),
      m_clip(nullptr),
      m_horz(nullptr),
      m_vert(nullptr),
      m_bits(0),
      m_dragStart {0.0f, 0.0f},
      m_velocity {0.0f, 0.0f, 0.0f},
      m_lastFrameTime(0.0f)
{
    // The clip frame is a direct child of this frame. Once m_clip is set, addChild routes ordinary
    // children into it.
    uiClipFrame* clip = new uiClipFrame();
    clip->createContent();
    addOwnChild(clip, nullptr);
    m_clip = clip;
}

uiScrollFrame::~uiScrollFrame()
{
    m_clip = nullptr;
    m_horz = m_vert = nullptr;
}

inpContext* uiScrollFrame::getHoverInputContext()
{
    return &s_context;
}

void uiScrollFrame::getScrollOffset(float* offset) const
{
    // Zeroed first so that the caller gets a defined offset even without a clip frame.
    offset[0] = offset[1] = offset[2] = 0.0f;
    if (m_clip)
        m_clip->getScrollOffset(offset);
}

// ---- children ----

int uiScrollFrame::adoptBar(Object* child, Object* after)
{
    // Returns 0 for anything that is not a bar with a known name, 1 for an adopted bar and -1 for
    // a bar the base class did not add.
    if (!child || !child->getType()->isA(&uiScrollBar::s_type))
        return 0;
    uiScrollBar* bar = static_cast<uiScrollBar*>(child);
    if (named(child, "horz"))
        m_horz = bar;
    else if (named(child, "vert"))
        m_vert = bar;
    else
        return 0;
    // As the bar's listener this frame gets its value changes in onControlEvent; the state flag
    // makes the next preUpdate place the bar.
    bar->setListener(this);
    m_state |= STATE_SIZE_CHANGED;
    return addOwnChild(child, after) ? 1 : -1;
}

int uiScrollFrame::addChild(Object* child, Object* after)
{
    // A result of -1 ends here as a failure, so a bar that could not be added does not end up in
    // the scrolled content.
    const int bar = adoptBar(child, after);
    if (bar)
        return bar == 1 ? 1 : 0;
    // Backgrounds stay on the frame itself and so do not scroll with the content.
    if (!m_clip || (child && child->getType()->isA(&uiBackground::s_type)))
        return addOwnChild(child, after);
    if (uiWidget* widget = asWidget(child))
        return m_clip->addWidgetChild(widget, after);
    return m_clip->addChild(child, after);
}

void uiScrollFrame::removeChild(Object* child)
{
    // The cached pointers are cleared before the base class lets go of the child, so later updates
    // do not reach for a removed bar or clip frame.
    if (child && child == m_horz)
        m_horz = nullptr;
    if (child && child == m_vert)
        m_vert = nullptr;
    if (child && child == m_clip)
        m_clip = nullptr;
    uiFrame::removeChild(child);
}

int uiScrollFrame::onControlEvent(uiControlEvent* event)
{
    // Only value changes from the two adopted bars are taken; other events return 0.
    if (!event || event->kind != UI_EVENT_VALUE_CHANGED || !event->sender ||
        (event->sender != m_horz && event->sender != m_vert))
        return 0;
    if (m_clip)
        m_clip->setScrollOffset(m_horz ? m_horz->value() : 0.0f, m_vert ? m_vert->value() : 0.0f);
    return 1;
}

// ---- bars ----

void uiScrollFrame::place()
{
    // Unlike layoutBars, this also sets the bars' anchors and rotation, which layoutBars relies
    // on.
    float content[2] = {0.0f, 0.0f};
    m_clip->getContentSize(content);
    float vw = m_width, vh = m_height;
    if (m_horz) {
        // A width of -1 means the frame does not scroll on this axis, so the bar is hidden
        // whatever the content size.
        if ((m_autoHide && content[0] <= m_width) || m_width == -1.0f) {
            m_horz->setVisible(0);
        } else if (m_height != -1.0f) {
            m_horz->setVisible(1);
            vh -= m_horz->height();
        }
    }
    if (m_vert) {
        // Compared with vh, not m_height, because a visible horizontal bar has already taken its
        // strip from the view.
        if ((m_autoHide && content[1] <= vh) || m_height == -1.0f) {
            m_vert->setVisible(0);
        } else if (m_width != -1.0f) {
            m_vert->setVisible(1);
            // The vertical bar is a horizontal one turned by 90 degrees, so its height is the
            // thickness it takes from the width.
            vw -= m_vert->height();
        }
    }
    m_clip->setSize(vw, vh);
    if (m_horz) {
        const float at[3] = {0.0f, m_height, 0.0f};
        const float turn[3] = {0.0f, 0.0f, 0.0f};
        m_horz->setAnchorHorz(UI_ANCHOR_LEFT);
        m_horz->setAnchorVert(UI_ANCHOR_BOTTOM);
        m_horz->setPosition(at);
        m_horz->setRotation(turn);
        m_horz->setWidth(vw);
        m_horz->setRange(0.0f, content[0]);
        m_horz->setPage(vw);
        m_horz->updateLocalMatrix();
    }
    if (m_vert) {
        const float at[3] = {m_width, 0.0f, 0.0f};
        const float turn[3] = {0.0f, 0.0f, 90.0f};
        m_vert->setAnchorHorz(UI_ANCHOR_LEFT);
        m_vert->setAnchorVert(UI_ANCHOR_TOP);
        m_vert->setPosition(at);
        m_vert->setRotation(turn);
        m_vert->setWidth(vh);
        m_vert->setRange(0.0f, content[1]);
        m_vert->setPage(vh);
        m_vert->updateLocalMatrix();
    }
    m_state &= ~STATE_SIZE_CHANGED;
}

void uiScrollFrame::layoutBars()
{
    float content[2] = {0.0f, 0.0f};
    m_clip->getContentSize(content);
    float vw = m_width, vh = m_height;
    bool horzShown = false, vertShown = false;
    // Showing one bar shrinks the view and can make the other necessary, hence two passes. With a
    // 100 by 100 frame, content of 95 by 150 and bars 10 thick, the first pass shows only the
    // vertical bar and cuts the width to 90; the second finds 95 > 90 and shows the horizontal one
    // too.
    for (int pass = 0; pass < 2; ++pass) {
        if (m_horz && !horzShown) {
            horzShown = !m_autoHide || (m_width != -1.0f && content[0] > vw);
            // With a height of -1 the view takes the full content height and the bar is added
            // outside it; otherwise the bar's strip comes out of the view.
            if (horzShown)
                vh = m_height == -1.0f ? content[1] : vh - m_horz->height();
        }
        if (m_vert && !vertShown) {
            vertShown = !m_autoHide || (m_height != -1.0f && content[1] > vh);
            if (vertShown)
                vw = m_width == -1.0f ? content[0] : vw - m_vert->height();
        }
    }
    for (uiScrollBar* bar : {m_horz, m_vert}) {
        if (!bar)
            continue;
        const bool shown = bar == m_horz ? horzShown : vertShown;
        bar->setVisible(shown ? 1 : 0);
        if (!shown)
            bar->setRange(0.0f, 0.0f);
    }
    m_clip->setSize(vw, vh);
    if (m_horz && horzShown) {
        const float at[3] = {0.0f, vh + m_horz->height(), 0.0f};
        m_horz->setPosition(at);
        m_horz->setRange(0.0f, content[0]);
        m_horz->setPage(vw);
        m_horz->setWidth(vw);
        m_horz->updateLocalMatrix();
    }
    if (m_vert && vertShown) {
        const float at[3] = {vw + m_vert->height(), 0.0f, 0.0f};
        m_vert->setPosition(at);
        m_vert->setRange(0.0f, content[1]);
        m_vert->setPage(vh);
        m_vert->setWidth(vh);
        m_vert->updateLocalMatrix();
    }
}

int uiScrollFrame::postUpdate(float frameTime)
{
    if ((m_state & STATE_BOUNDS_DIRTY) && m_clip)
        layoutBars();
    return uiFrame::postUpdate(frameTime);
}

// ---- wheel and reveal ----

void uiScrollFrame::stepBars(int value)
{
    // The wheel drives the vertical bar if that axis can scroll, and the horizontal bar only as
    // the fallback.
    if (m_vert && m_height != -1.0f)
        m_vert->step(static_cast<float>(value));
    else if (m_horz && m_width != -1.0f)
        m_horz->step(static_cast<float>(value));
}

int uiScrollFrame::s_onScrollUp(int, inpListener* listener, inpItem*, int value)
{
    if (uiScrollFrame* frame = frameOf(listener))
        frame->stepBars(-value);
    return 1;
}

int uiScrollFrame::s_onScrollDown(int, inpListener* listener, inpItem*, int value)
{
    if (uiScrollFrame* frame = frameOf(listener))
        frame->stepBars(value);
    return 1;
}

int uiScrollFrame::revealRect(const float* rect)
{
    if (!m_clip)
        return 0;
    const float* clip = m_clip->bounds();
    // A rectangle larger than the view on either axis cannot be shown whole, so nothing moves.
    // Past this test it can stick out on at most one side per axis.
    if (rect[2] - rect[0] > clip[2] - clip[0] || rect[3] - rect[1] > clip[3] - clip[1])
        return 1;
    if (m_horz && m_width != -1.0f) {
        float value = m_horz->value();
        // The value changes by just the part that sticks out: with a view from 0 to 100 and a
        // rectangle from 120 to 150, it grows by 50.
        if (rect[0] < clip[0])
            value += rect[0] - clip[0];
        else if (rect[2] > clip[2])
            value += rect[2] - clip[2];
        m_horz->setValue(value);
    }
    if (m_vert && m_height != -1.0f) {
        float value = m_vert->value();
        if (rect[1] < clip[1])
            value += rect[1] - clip[1];
        else if (rect[3] > clip[3])
            value += rect[3] - clip[3];
        m_vert->setValue(value);
    }
    return 1;
}

// ---- touches ----

void uiScrollFrame::onCursorTrackEnd()
{
    m_bits &= ~TRACKING;
}

float uiScrollFrame::dragFactor(float offset, float d, float view, float content) const
{
    if (content <= view)
        return 0.0f;
    float f = 1.0f;
    // Only moves that lead further past an end are damped. With content 300, view 100 and offset
    // 220 the overshoot is 20, so the factor is 0.75 - 0.2 = 0.55; it reaches 0 at three quarters
    // of a view. Moves back towards the content keep factor 1.
    if (offset > content - view && d < 0.0f)
        f = 0.75f - (offset - (content - view)) / view;
    else if (offset < 0.0f && d > 0.0f)
        f = 0.75f - (-offset) / view;
    return fminf(fmaxf(f, 0.0f), 1.0f);
}

void uiScrollFrame::setOffsetAxis(int axis, float value)
{
    uiScrollBar* bar = axis == 0 ? m_horz : m_vert;
    if (bar) {
        bar->setValue(value);
        return;
    }
    // The offset is read afresh so that the other axis keeps the value it was just given.
    float offset[3];
    getScrollOffset(offset);
    offset[axis] = value;
    m_clip->setScrollOffset(offset[0], offset[1]);
}

void uiScrollFrame::onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event)
{
    inpTouchPoint* touch = uiPrimaryTouch(event);
    if (!hierarchy || !touch || !m_clip)
        return;
    float content[2] = {0.0f, 0.0f};
    m_clip->getContentSize(content);
    if (content[0] == 0.0f || content[1] == 0.0f)
        return;
    float at[2] = {touch->x, touch->y};
    hierarchy->screenToView(&at[0], &at[1]);
    if (touch->phase == inpTouchPoint::BEGAN) {
        float start[2] = {touch->previousX, touch->previousY};
        hierarchy->screenToView(&start[0], &start[1]);
        m_dragStart[0] = start[0];
        m_dragStart[1] = start[1];
        m_bits |= TRACKING;
        // A finger on the content stops it coasting.
        m_velocity[0] = m_velocity[1] = m_velocity[2] = 0.0f;
        return;
    }
    if (!(m_bits & TRACKING) || (touch->phase != inpTouchPoint::MOVED && touch->phase != inpTouchPoint::ENDED))
        return;
    const float* clip = m_clip->bounds();
    const float view[2] = {clip[2] - clip[0], clip[3] - clip[1]};
    if (!(m_bits & DRAGGING)) {
        // The finger lifted before the threshold was reached, so this was no drag and the capture
        // is given up.
        if (touch->phase == inpTouchPoint::ENDED) {
            m_bits &= ~TRACKING;
            hierarchy->setCursorCapture(touch, this, 0);
            return;
        }
        if (touch->flag || !uiRectValid(clip))
            return;
        // The scrollable distances form the direction the finger is measured along. If only x can
        // scroll, the direction is (1, 0) and a purely vertical move never takes over.
        const float sx = fmaxf(0.0f, content[0] - view[0]);
        const float sy = fmaxf(0.0f, content[1] - view[1]);
        if (sx == 0.0f && sy == 0.0f)
            return;
        const float length = sqrtf(sx * sx + sy * sy);
        const float ux = sx / length, uy = sy / length;
        const float p = ux * (at[0] - m_dragStart[0]) + uy * (at[1] - m_dragStart[1]);
        // The projected move is taken through the world matrix before the comparison, so the
        // threshold holds in world units however the frame is scaled. Distances of 300 and 400
        // give the direction (0.6, 0.8); a move of (5, 5) then projects to 7, which passes at
        // scale 1.
        const float* m = worldMatrix();
        float v[3];
        for (int r = 0; r < 3; ++r)
            v[r] = m[r] * ux * p + m[4 + r] * uy * p;
        if (m[15] != 1.0f && m[15] != 0.0f)
            for (float& c : v)
                c /= m[15];
        if (sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) <= kTakeover)
            return;
        // The event that crosses the threshold only claims the touch; scrolling starts with the
        // next one, from that touch's previous position.
        m_dragStart[0] = at[0];
        m_dragStart[1] = at[1];
        m_bits |= DRAGGING;
        hierarchy->setCursorCapture(touch, this, 1);
        hierarchy->setCursorTarget(touch, this);
        return;
    }
    float before[2] = {touch->previousX, touch->previousY};
    hierarchy->screenToView(&before[0], &before[1]);
    float offset[3];
    getScrollOffset(offset);
    float moved[2];
    for (int axis = 0; axis < 2; ++axis) {
        const float d = at[axis] - before[axis];
        moved[axis] = d * dragFactor(offset[axis], d, view[axis], content[axis]);
        setOffsetAxis(axis, offset[axis] - moved[axis]);
    }
    if (touch->phase == inpTouchPoint::ENDED) {
        m_bits &= ~(DRAGGING | TRACKING);
        hierarchy->setCursorCapture(touch, this, 0);
        // The last, already damped move over the last frame time becomes the coasting speed: 8 in
        // 0.016 gives 500. A frame time of 0 gives no speed instead of a division by zero.
        const float dt = m_lastFrameTime;
        m_velocity[0] = dt > 0.0f ? moved[0] / dt : 0.0f;
        m_velocity[1] = dt > 0.0f ? moved[1] / dt : 0.0f;
        m_velocity[2] = 0.0f;
    }
    touch->flag = 1;
}

// ---- frame ----

void uiScrollFrame::coast(float dt)
{
    if (!m_clip || (fabsf(m_velocity[0]) <= kRest && fabsf(m_velocity[1]) <= kRest && fabsf(m_velocity[2]) <= kRest)) {
        m_velocity[0] = m_velocity[1] = m_velocity[2] = 0.0f;
        return;
    }
    float content[2] = {0.0f, 0.0f};
    m_clip->getContentSize(content);
    const float* clip = m_clip->bounds();
    if (content[0] == 0.0f || content[1] == 0.0f || !uiRectValid(clip)) {
        m_velocity[0] = m_velocity[1] = m_velocity[2] = 0.0f;
        return;
    }
    const float view[2] = {clip[2] - clip[0], clip[3] - clip[1]};
    for (float& v : m_velocity) {
        // A long frame would carry the decay past zero and reverse the motion, so a change of sign
        // stops it instead.
        const float decayed = v - kDecay * v * dt;
        v = (decayed > 0.0f) != (v > 0.0f) ? 0.0f : decayed;
    }
    float offset[3];
    getScrollOffset(offset);
    float target[2];
    for (int axis = 0; axis < 2; ++axis) {
        float lower = 0.0f;
        if (content[axis] <= view[axis])
            m_velocity[axis] = 0.0f;
        else
            lower = view[axis] - content[axis];
        // From here the position is the negated offset, valid from lower to 0. With content 300
        // and view 100, lower is -200; p = -220 gives a spring of 20, and a frame time of 0.01
        // yields the target 219.
        const float p = -offset[axis] + m_velocity[axis] * dt;
        const float spring = p < lower ? lower - p : p > 0.0f ? -p : 0.0f;
        target[axis] = -(p + kSpring * spring * dt);
    }
    if (m_horz)
        m_horz->setValue(target[0]);
    if (m_vert)
        m_vert->setValue(target[1]);
    if (!m_horz && !m_vert)
        m_clip->setScrollOffset(target[0], target[1]);
}

int uiScrollFrame::preUpdate(float frameTime)
{
    // Kept for onCursorEvent, which needs it to turn the last move into a speed.
    m_lastFrameTime = frameTime;
    if ((m_state & STATE_SIZE_CHANGED) && m_clip)
        place();
    if (!(m_bits & TRACKING))
        coast(frameTime);
    return uiFrame::preUpdate(frameTime);
}
