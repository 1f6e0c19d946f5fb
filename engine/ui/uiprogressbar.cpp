/*
 * Holds a value within a range and shows it as the width of one child. setValue and setRange
 * change the value at once, while lerpToValue only notes a move that preUpdate plays frame by
 * frame. Each path ends in storeValue, which fits the value, reports a change, stores it and
 * switches the Finished effect.
 */
#include "engine/ui/uiprogressbar.h"

#include <strings.h>

#include "engine/ui/uitriggercontrol.h"

namespace {

// With controls at about a third and two thirds the cubic is almost a straight line, so the
// default move runs at an even pace.
const float kControls[2] = {0.3333f, 0.6666f};

}  // namespace

void uiProgressBarDeclare(objType* t)
{
    t->addFloat("Range", OBJ_OFFSET(uiProgressBar, m_range), 100.0f, objSetter<&uiProgressBar::setRange>);
    t->addFloat("Value", OBJ_OFFSET(uiProgressBar, m_value), 0.0f, objSetter<&uiProgressBar::setValue>);
    t->addBool("Wrap", OBJ_OFFSET(uiProgressBar, m_wrap), false);
    t->addFloat("LerpDuration", OBJ_OFFSET(uiProgressBar, m_lerpDuration), 0.5f);
    t->addArray("LerpControls", OBJ_FLOAT, OBJ_OFFSET(uiProgressBar, m_lerpControls), 2, kControls);
}

objType uiProgressBar::s_type("uiProgressBar", &uiControl::s_type, objCreate<uiProgressBar>, uiProgressBarDeclare);

uiProgressBar::uiProgressBar()
    : m_range(100.0f),
      m_value(0.0f),
      m_wrap(false),
      m_lerpDuration(0.5f),
      m_moveTime(0.0f),
      m_moveStart(0.0f),
      m_moveTarget(0.0f),
      m_progress(nullptr)
{
    m_lerpControls[0] = kControls[0];
    m_lerpControls[1] = kControls[1];
}

uiProgressBar::~uiProgressBar()
{
    m_progress = nullptr;
}

int uiProgressBar::addChild(Object* child, Object* after)
{
    const int result = uiFrame::addChild(child, after);
    uiWidget* widget = asWidget(child);
    if (widget && widget->getName() && strcasecmp(widget->getName(), "Progress") == 0) {
        m_progress = widget;
        updateProgressWidth();
    }
    return result;
}

void uiProgressBar::removeChild(Object* child)
{
    if (child == m_progress)
        m_progress = nullptr;
    uiFrame::removeChild(child);
}

// With Wrap and a range of 100, 250 becomes 50 and -30 becomes 70, while 100 itself stays, so the
// full bar can be reached. The range test keeps the loops from running for ever on a zero or
// negative range.
float uiProgressBar::fit(float value) const
{
    if (!m_wrap)
        return value < 0.0f ? 0.0f : value > m_range ? m_range : value;
    if (!(m_range > 0.0f))
        return 0.0f;
    while (value > m_range)
        value -= m_range;
    while (value < 0.0f)
        value += m_range;
    return value;
}

// Listeners hear of the change before it is stored: they still read the old value.
void uiProgressBar::storeValue(float value)
{
    value = fit(value);
    if (value == m_value)
        return;
    uiControlEvent event = {};
    event.kind = UI_EVENT_VALUE_CHANGED;
    event.sender = this;
    onAction(&event);
    uiTriggerControl::s_sendClientObjectEvent(getClientId(), "ValueChanged", this);
    m_value = value;
    if (value == m_range)
        playEffect("Finished", nullptr);
    else
        stopEffect("Finished", 0);
}

void uiProgressBar::updateProgressWidth()
{
    if (m_progress && m_range != 0.0f)
        m_progress->setWidth(m_width * m_value / m_range);
}

int uiProgressBar::setValue(float value)
{
    storeValue(value);
    // Both ends of the move are set to the new value; otherwise preUpdate would pull it back to
    // the old target.
    m_moveStart = m_moveTarget = m_value;
    updateProgressWidth();
    return 1;
}

int uiProgressBar::lerpToValue(float value)
{
    value = fit(value);
    // Asking again for the same target leaves a running move alone, so repeated calls do not
    // restart it.
    if (value != m_moveTarget) {
        m_moveTime = 0.0f;
        m_moveStart = m_value;
        m_moveTarget = value;
    }
    return 1;
}

int uiProgressBar::setRange(float range)
{
    m_range = range;
    // Without Wrap, a value of 80 becomes 50 when the range shrinks from 100 to 50.
    storeValue(m_value);
    updateProgressWidth();
    return 1;
}

int uiProgressBar::preUpdate(float frameTime)
{
    m_moveTime += frameTime;
    float v = m_moveTarget;
    if (m_lerpDuration != 0.0f) {
        float t = m_moveTime / m_lerpDuration;
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
        const float d = m_moveTarget - m_moveStart;
        const float p0 = m_moveStart, p1 = m_moveStart + d * m_lerpControls[0];
        const float p2 = m_moveStart + d * m_lerpControls[1], p3 = m_moveTarget;
        // The cubic in powers of t: at 0 it gives the start, at 1 the target. Since t is held at
        // 1, a finished move keeps yielding the target.
        v = p0 + 3.0f * (p1 - p0) * t + (3.0f * (p2 - p1) - 3.0f * (p1 - p0)) * t * t +
            (p3 - 3.0f * p2 + 3.0f * p1 - p0) * t * t * t;
    }
    if (v != m_value) {
        storeValue(v);
        updateProgressWidth();
    }
    return uiWidget::preUpdate(frameTime);
}
