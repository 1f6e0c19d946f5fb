/*
 * Runs a scroll bar whose thumb shows a value and page within a range. Held step buttons set bits,
 * the thumb's slide speed is read each frame, and drags and touches on the track go through
 * dragThumb; all of them end in setValue. That clamps, reports and marks the thumb dirty, and
 * preUpdate places the widgets after applying the held and slide input. The thumb is a button that
 * turns mouse, touch, stick and key input into drag events for its listener or a slide speed that
 * the bar polls.
 */
#include "engine/ui/uiscrollbar.h"

#include <strings.h>

#include <cmath>

#include "engine/input/inpcontext.h"
#include "engine/ui/uicontrolreport.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiprimarytouch.h"

namespace {

const float kRange[2] = {0.0f, 1.0f};
// Half the range per second for a held step button or a full slide speed.
const float kRate = 0.5f;
// Seconds between whole steps while an integer bar slides.
const float kRepeat = 0.25f;
// A slide input counts only when it runs this closely along the bar.
const float kAlong = 0.8f;

// Halves go away from zero, as the cast cuts off the fraction: 2.5 becomes 3, -2.5 becomes -3 and
// 0.4 becomes 0. The value must fit an int.
float roundAway(float value)
{
    return static_cast<float>(static_cast<int>(value > 0.0f ? value + 0.5f : value - 0.5f));
}

// A touch's device position in the widget's own frame.
void touchToLocal(uiWidget* widget, uiHierarchy* hierarchy, float x, float y, float* local)
{
    if (hierarchy) {
        hierarchy->screenToView(&x, &y);
        float p[2] = {x, y};
        hierarchy->normalizeToView(p);
        x = p[0];
        y = p[1];
    }
    local[0] = x;
    local[1] = y;
    local[2] = 0.0f;
    widget->screenToLocal(local);
}

}  // namespace

void uiScrollBarDeclare(objType* t)
{
    t->addArray(
        "Range", OBJ_FLOAT, OBJ_OFFSET(uiScrollBar, m_range), 2, kRange, objSetter<&uiScrollBar::setRangeProperty>);
    t->addFloat("Value", OBJ_OFFSET(uiScrollBar, m_value), 0.0f, objSetter<&uiScrollBar::setValue>);
    t->addBool("Integer", OBJ_OFFSET(uiScrollBar, m_integer), false);
}

objType uiScrollBar::s_type("uiScrollBar", &uiControl::s_type, objCreate<uiScrollBar>, uiScrollBarDeclare);

// A repeat timer of -1 means no stepped slide is under way. A thumb length of -1 means not yet
// known; the 0 here lasts until addChild reads the thumb's width.
uiScrollBar::uiScrollBar()
    : m_range {kRange[0], kRange[1]},
      m_value(0.0f),
      m_integer(false),
      m_page(0.0f),
      m_thumbLength(0.0f),
      m_thumb(nullptr),
      m_inc(nullptr),
      m_dec(nullptr),
      m_repeatTimer(-1.0f),
      m_bits(0)
{
}

uiScrollBar::~uiScrollBar()
{
    m_thumb = nullptr;
    m_inc = m_dec = nullptr;
}

float uiScrollBar::round(float value) const
{
    return m_integer ? roundAway(value) : value;
}

// The page is kept inside the range: with 0 to 100 and a page of 20, a request for 95 gives 80.
// The value is stored before it is reported, so a listener reads the new one, and an unchanged
// value reports nothing.
void uiScrollBar::setValue(float value)
{
    float v = value < m_range[0] ? m_range[0] : fminf(value, fmaxf(0.0f, m_range[1] - m_page));
    v = round(v);
    if (v == m_value)
        return;
    m_value = v;
    uiReportValueChanged(this);
    m_bits |= THUMB_DIRTY;
}

void uiScrollBar::setRangeProperty(const float* range)
{
    if (range)
        setRange(range[0], range[1]);
}

// The old value is fitted to the new range. The dirty bit is set again here because the thumb's
// length and place depend on the range even when the value stays.
void uiScrollBar::setRange(float minimum, float maximum)
{
    if (minimum == m_range[0] && maximum == m_range[1])
        return;
    m_range[0] = minimum;
    m_range[1] = maximum;
    setValue(m_value);
    m_bits |= THUMB_DIRTY;
}

// Notes the thumb's natural length while it is still -1, because placeThumb later stretches the
// thumb and its width no longer tells. Its bounds serve when it has no width of its own.
void uiScrollBar::takeThumbLength()
{
    if (m_thumbLength != -1.0f || !m_thumb)
        return;
    if (m_thumb->width() != -1.0f) {
        m_thumbLength = m_thumb->width();
    } else {
        float r[4];
        m_thumb->getBounds(r);
        if (uiRectValid(r))
            m_thumbLength = r[2] - r[0];
    }
}

// A page of 150 on a range of 0 to 100 is cut to 100, which leaves nothing to scroll: placeThumb
// then hides the thumb and disables the step buttons.
void uiScrollBar::setPage(float page)
{
    takeThumbLength();
    page = fminf(page, m_range[1] - m_range[0]);
    if (page == m_page)
        return;
    m_page = page;
    setValue(m_value);
    m_bits |= THUMB_DIRTY;
}

void uiScrollBar::step(float count)
{
    setValue(m_value + count * (m_range[1] - m_range[0]) * 0.01f);
}

float uiScrollBar::stepWidth(uiButton* button) const
{
    return button ? button->width() : 0.0f;
}

float uiScrollBar::trackLength() const
{
    return width() - stepWidth(m_dec) - stepWidth(m_inc);
}

// Turns a shift of the thumb into a value. With a track of 160 starting at 20, a thumb of 40, a
// range of 0 to 100 and a page of 20, moving the thumb to 80 covers 60 of 120 free units, so the
// value is half of 80, or 40.
void uiScrollBar::dragThumb(float dx)
{
    if (!m_thumb)
        return;
    const float start = stepWidth(m_dec);
    const float free = trackLength() - m_thumb->width();
    // A thumb filling the whole track has nowhere to go.
    if (!(free > 0.0f))
        return;
    const float wanted = fminf(fmaxf(m_thumb->position()[0] + dx, start), start + free);
    const float span = m_range[1] - m_range[0] - m_page;
    const float value = span == 0.0f ? m_range[0] : m_range[0] + span * (wanted - start) / free;
    if (!m_integer) {
        setValue(value);
        return;
    }
    // An integer bar waits for a whole unit and cuts off the rest: from 3 towards 5.7 it goes to
    // 5.
    const float difference = value - m_value;
    if (fabsf(difference) < 1.0f)
        return;
    setValue(m_value + static_cast<float>(static_cast<int>(difference)));
}

// A touch on the track away from the thumb and the step buttons brings the
// thumb's middle to it, moving the value as a drag of the thumb there would.
void uiScrollBar::onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event)
{
    inpTouchPoint* touch = uiPrimaryTouch(event);
    // The flag marks a touch as used, so it is tested first and set once the touch has been acted
    // on.
    if (!hierarchy || !touch || touch->flag || touch->phase != inpTouchPoint::BEGAN || !m_thumb || !isEnabled() ||
        !m_thumb->isVisible())
        return;
    float local[3], origin[3];
    touchToLocal(this, hierarchy, touch->x, touch->y, local);
    // The thumb and the step buttons stand in the children's space, moved by
    // the bar's origin offset and padding.
    getChildOrigin(m_thumb, origin);
    const float x = local[0] - origin[0];
    const float start = stepWidth(m_dec);
    if (x < start || x > start + trackLength())
        return;
    dragThumb(x - (m_thumb->position()[0] + m_thumb->width() * 0.5f));
    touch->flag = 1;
}

int uiScrollBar::onControlEvent(uiControlEvent* event)
{
    if (!event)
        return 0;
    // A held button only sets a bit. preUpdate spends it with the frame time, so several events in
    // one frame do not speed up the bar.
    if (event->kind == UI_EVENT_HELD) {
        if (event->sender && event->sender == m_dec)
            m_bits |= DEC_HELD;
        else if (event->sender && event->sender == m_inc)
            m_bits |= INC_HELD;
        else
            return 0;
        return 1;
    }
    if (event->kind == UI_EVENT_DRAGGED && event->sender && event->sender == m_thumb) {
        dragThumb(event->drag[0]);
        return 1;
    }
    return 0;
}

int uiScrollBar::addChild(Object* child, Object* after)
{
    if (!uiControl::addChild(child, after))
        return 0;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // Tested before uiButton because a uiScrollButton is one too.
    if (child->getType()->isA(&uiScrollButton::s_type)) {
        m_thumb = static_cast<uiScrollButton*>(child);
        m_thumb->setListener(this);
        m_thumbLength = m_thumb->width();
        m_state |= STATE_SIZE_CHANGED;
    } else if (child->getType()->isA(&uiButton::s_type) && child->getName()) {
        uiButton* button = static_cast<uiButton*>(child);
        if (strcasecmp(child->getName(), "inc") == 0) {
            m_inc = button;
            const float at[3] = {width() - button->width(), 0.0f, 0.0f};
            button->setPosition(at);
        } else if (strcasecmp(child->getName(), "dec") == 0) {
            m_dec = button;
            button->setPosition(zero);
        } else {
            return 1;
        }
        button->setListener(this);
        m_state |= STATE_SIZE_CHANGED;
    }
    if (m_inc && m_dec && m_thumb)
        m_thumb->setFocusable(0);
    return 1;
}

void uiScrollBar::removeChild(Object* child)
{
    if (child && child == m_thumb)
        m_thumb = nullptr;
    if (child && child == m_inc)
        m_inc = nullptr;
    if (child && child == m_dec)
        m_dec = nullptr;
    uiControl::removeChild(child);
}

float uiScrollBar::anchoredY(uiWidget* widget, float otherwise) const
{
    if (widget->anchorVert() == UI_ANCHOR_BOTTOM)
        return height();
    if (widget->anchorVert() == UI_ANCHOR_CENTER)
        return 0.5f * height();
    return otherwise;
}

void uiScrollBar::placeButtons()
{
    if (m_inc) {
        const float at[3] = {width() - m_inc->width(), anchoredY(m_inc, 0.0f), 0.0f};
        m_inc->setPosition(at);
        m_inc->updateLocalMatrix();
    }
    if (m_dec) {
        const float at[3] = {0.0f, anchoredY(m_dec, 0.0f), 0.0f};
        m_dec->setPosition(at);
        m_dec->updateLocalMatrix();
    }
}

// Needs a thumb. Its share of the track is page over range, but not below its natural length: a
// page of 20 on 0 to 100 with a track of 160 would give 32, so a natural 40 is kept, while a page
// of 50 gives 80. At value 25 that one stands 80 * 25 / 50 = 40 past the dec button.
void uiScrollBar::placeThumb()
{
    const float track = trackLength();
    const float span = m_range[1] - m_range[0] - m_page;
    float ratio = 1.0f;
    if (!(span > 0.0f)) {
        m_thumb->setVisible(0);
        if (m_inc)
            m_inc->setEnabled(0);
        if (m_dec)
            m_dec->setEnabled(0);
    } else {
        takeThumbLength();
        if (m_thumbLength == -1.0f)
            return;  // the thumb has no size yet: a later frame places it
        ratio = fminf(m_page / (m_range[1] - m_range[0]), 1.0f);
        if (track != 0.0f && ratio < m_thumbLength / track)
            ratio = m_thumbLength / track;
        m_thumb->setVisible(1);
        if (m_inc)
            m_inc->setEnabled(1);
        if (m_dec)
            m_dec->setEnabled(1);
    }
    m_thumb->setSize(ratio * track, m_thumb->height());
    float at[3] = {stepWidth(m_dec), anchoredY(m_thumb, m_thumb->position()[1]), 0.0f};
    if (span > 0.0f)
        at[0] += (track - m_thumb->width()) * (m_value - m_range[0]) / span;
    m_thumb->setPosition(at);
    // The early return above leaves this bit set, which is what makes the next preUpdate try
    // again.
    m_bits &= ~THUMB_DIRTY;
}

int uiScrollBar::preUpdate(float frameTime)
{
    const float range = m_range[1] - m_range[0];
    // A range of 100 and a frame of 0.1 seconds move the value by 5. The bit is cleared each time,
    // so the button has to report HELD again to go on.
    if (m_bits & DEC_HELD) {
        setValue(m_value - kRate * range * frameTime);
        m_bits &= ~DEC_HELD;
    }
    if (m_bits & INC_HELD) {
        setValue(m_value + kRate * range * frameTime);
        m_bits &= ~INC_HELD;
    }
    if (m_thumb) {
        const float speed = m_thumb->slideSpeed();
        if (speed == 0.0f) {
            m_repeatTimer = -1.0f;
        } else if (!m_integer) {
            setValue(m_value + kRate * range * speed * frameTime);
        } else {
            // A speed too small for a whole step leaves the pace unstarted,
            // so the first real step still comes at once.
            const float steps = roundAway(speed);
            if (steps == 0.0f) {
                m_repeatTimer = -1.0f;
            } else if (m_repeatTimer == -1.0f || m_repeatTimer > kRepeat) {
                // The first step comes at once and restarts the timer; later ones wait until it
                // has passed kRepeat.
                setValue(m_value + steps);
                m_repeatTimer = 0.0f;
            } else {
                m_repeatTimer += frameTime;
            }
        }
        // Positions are worked out from the left edge, so another horizontal anchor would shift
        // the parts.
        m_thumb->setAnchorHorz(UI_ANCHOR_LEFT);
    }
    if (m_inc)
        m_inc->setAnchorHorz(UI_ANCHOR_LEFT);
    if (m_dec)
        m_dec->setAnchorHorz(UI_ANCHOR_LEFT);
    if (m_state & STATE_SIZE_CHANGED) {
        placeButtons();
        m_state &= ~STATE_SIZE_CHANGED;
    }
    if ((m_bits & THUMB_DIRTY) && m_thumb)
        placeThumb();
    return uiControl::preUpdate(frameTime);
}

// ---- the thumb ----

namespace {

void declareCursorContext();
void declareContext();
inpContext s_cursorContext(0, "uiScrollButton_Cursor", "uiButton_Cursor", declareCursorContext);
inpContext s_context(0, "uiScrollButton", "uiButton", declareContext);

void declareCursorContext()
{
    inpContext::addAxis(&s_cursorContext, "Move", "Cursor Move", uiScrollButton::s_onMove, "Mouse.Axis", 1);
}

void declareContext()
{
    inpContext::addAxis(&s_context, "Slide", "", uiScrollButton::s_onSlide, "Controller.LeftStick", 1);
    inpContext::addAction(&s_context, "SlideUp", "", uiScrollButton::s_onSlideUp, "Controller.DPad_Up", 1);
    inpContext::addAction(&s_context, "SlideDown", "", uiScrollButton::s_onSlideDown, "Controller.DPad_Down", 1);
    // A chosen slider is set with the arrow keys along it, held as the pad's;
    // the keys across it still move the dialog's choice.
    inpContext::addAction(&s_context, "SlideLeft", "", uiScrollButton::s_onSlideLeft, "Controller.DPad_Left", 1);
    inpContext::addBinding(&s_context, "Keyboard.Left");
    inpContext::addAction(&s_context, "SlideRight", "", uiScrollButton::s_onSlideRight, "Controller.DPad_Right", 1);
    inpContext::addBinding(&s_context, "Keyboard.Right");
}

uiScrollButton* thumbOf(inpListener* listener)
{
    return listener ? static_cast<uiScrollButton*>(static_cast<Object*>(listener)) : nullptr;
}

}  // namespace

objType uiScrollButton::s_type("uiScrollButton", &uiButton::s_type, objCreate<uiScrollButton>);

// press() carries no position, so m_startPending stays set until a move or touch supplies the
// drag's start.
uiScrollButton::uiScrollButton()
    : m_dragStart {0.0f, 0.0f}, m_dragging(false), m_startPending(false), m_slideSpeed(0.0f)
{
}

uiScrollButton::~uiScrollButton() { }

inpContext* uiScrollButton::getInputContext()
{
    return &s_context;
}

inpContext* uiScrollButton::getHoverInputContext()
{
    return &s_cursorContext;
}

void uiScrollButton::toLocal(uiHierarchy* hierarchy, float x, float y, float* local)
{
    touchToLocal(this, hierarchy, x, y, local);
}

// The shift is measured in the thumb's own frame, so once the thumb has followed, what it has
// covered drops out. An integer bar's unused remainder therefore comes back with the next event.
void uiScrollButton::sendDrag(const float* local)
{
    uiControlEvent event = {};
    event.kind = UI_EVENT_DRAGGED;
    event.sender = this;
    event.drag[0] = local[0] - m_dragStart[0];
    event.drag[1] = local[1] - m_dragStart[1];
    onAction(&event);
}

void uiScrollButton::press(int value)
{
    if (value) {
        m_dragging = true;
        m_startPending = true;
    }
    uiButton::press(value);
}

void uiScrollButton::onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event)
{
    inpTouchPoint* touch = uiPrimaryTouch(event);
    if (!hierarchy || !touch || touch->flag)
        return;
    float local[3];
    toLocal(hierarchy, touch->x, touch->y, local);
    if (!m_dragging) {
        uiButton::onCursorEvent(hierarchy, event);
        // m_dragging turning on here means the base call ran press(), so this touch is where the
        // drag starts.
        if (m_dragging) {
            m_dragStart[0] = local[0];
            m_dragStart[1] = local[1];
            m_startPending = false;
        }
        return;
    }
    // A captured touch ending on a pressed thumb undoes the press and counts as a click; any other
    // touch event during a drag moves the thumb.
    if (touch->phase == inpTouchPoint::ENDED && hierarchy->hasCursorCapture(touch, this) && isPressed()) {
        setHeld(0);
        m_dragging = false;
        hierarchy->setCursorCapture(touch, this, 0);
        applyPressedState(0);
        click();
    } else {
        sendDrag(local);
    }
    touch->flag = 1;
}

// The mouse's way to drag: the first move after a press sets the start, later ones send the shift.
// It returns 0 on every path, even when it has moved the thumb.
int uiScrollButton::s_onMove(int, inpListener* listener, inpItem*, float x, float y)
{
    uiScrollButton* thumb = thumbOf(listener);
    if (!thumb)
        return 0;
    if (!thumb->isPressed()) {
        thumb->m_dragging = false;
        return 0;
    }
    float local[3];
    thumb->toLocal(thumb->getHierarchy(), x, y, local);
    if (thumb->m_dragging && !thumb->m_startPending) {
        thumb->sendDrag(local);
    } else {
        thumb->m_dragStart[0] = local[0];
        thumb->m_dragStart[1] = local[1];
        thumb->m_dragging = true;
        thumb->m_startPending = false;
    }
    return 0;
}

// The direction is taken into the thumb's frame, so a turned bar answers to the keys that run
// along it on screen. A local direction of (0.6, 0.8) has 0.6 along the bar, under kAlong, and is
// refused with 0, the speed unchanged. The length test comes first to avoid dividing by zero.
int uiScrollButton::slideAlong(float x, float y, float speed)
{
    float v[3] = {x, y, 0.0f};
    screenToLocalVector(v);
    const float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0f) || fabsf(v[0] / length) < kAlong)
        return 0;
    m_slideSpeed = v[0] < 0.0f ? -speed : speed;
    return 1;
}

int uiScrollButton::s_onSlide(int, inpListener* listener, inpItem*, float x, float y)
{
    uiScrollButton* thumb = thumbOf(listener);
    if (!thumb)
        return 0;
    const float magnitude = sqrtf(x * x + y * y);
    if (magnitude == 0.0f) {
        thumb->m_slideSpeed = 0.0f;
        return 1;
    }
    // Screen y grows downwards, as SlideUp's -1 shows, so the stick's y is turned round.
    return thumb->slideAlong(x, -y, magnitude);
}

int uiScrollButton::slideStep(int value, float x, float y)
{
    if (!value) {
        m_slideSpeed = 0.0f;
        return 0;
    }
    return slideAlong(x, y, 1.0f);
}

int uiScrollButton::s_onSlideUp(int, inpListener* listener, inpItem*, int value)
{
    uiScrollButton* thumb = thumbOf(listener);
    return thumb ? thumb->slideStep(value, 0.0f, -1.0f) : 0;
}

int uiScrollButton::s_onSlideDown(int, inpListener* listener, inpItem*, int value)
{
    uiScrollButton* thumb = thumbOf(listener);
    return thumb ? thumb->slideStep(value, 0.0f, 1.0f) : 0;
}

int uiScrollButton::s_onSlideLeft(int, inpListener* listener, inpItem*, int value)
{
    uiScrollButton* thumb = thumbOf(listener);
    return thumb ? thumb->slideStep(value, -1.0f, 0.0f) : 0;
}

int uiScrollButton::s_onSlideRight(int, inpListener* listener, inpItem*, int value)
{
    uiScrollButton* thumb = thumbOf(listener);
    return thumb ? thumb->slideStep(value, 1.0f, 0.0f) : 0;
}

// The bar's preUpdate keeps sliding while the speed is not zero, so losing the focus has to clear
// it rather than wait for a release.
void uiScrollButton::setFocus(int focus)
{
    if (!focus) {
        m_dragging = false;
        m_slideSpeed = 0.0f;
    }
    uiButton::setFocus(focus);
}

void uiScrollButton::applyHoverState(int hovered)
{
    // Hover is left alone during a press so that it lasts through a drag that leaves the thumb.
    if (isPressed())
        return;
    if (!isEnabled()) {
        stopEffect("Hover", 0);
        stopEffect("Pressed", 0);
        return;
    }
    if (hovered)
        playEffect("Hover", nullptr);
    else
        stopEffect("Hover", 0);
}

void uiScrollButton::applyPressedState(int pressed)
{
    uiButton::applyPressedState(pressed);
    // Catches up with a pointer that left during the press, which applyHoverState ignored.
    if (!isHovered())
        stopEffect("Hover", 0);
}
