/*
 * Shows a frame as a tooltip after a delay and hides it once its "Hide" effect has ended. setShown
 * records the request and starts the hiding, while preUpdate counts the delay and switches
 * visibility. The node goes into the overlay, and the position follows either the parent or the
 * dialog above.
 */
#include "engine/ui/uitooltip.h"

#include <cstring>

#include "engine/common/mat4.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uioverlay.h"

namespace {

// The cast is unchecked: the callback may only be given widgets of the type paired with it here.
const uiFrame::TooltipHooks kHooks = {
    &uiTooltip::s_type, [](uiWidget* tooltip, int shown) { static_cast<uiTooltip*>(tooltip)->setShown(shown); }};

}  // namespace

void uiTooltipDeclare(objType* t)
{
    t->addFloat("Delay", OBJ_OFFSET(uiTooltip, m_delay), 2.0f);
    t->addBool("PosRelative", OBJ_OFFSET(uiTooltip, m_posRelative), true, objSetter<&uiTooltip::setPosRelative>);
}

objType uiTooltip::s_type("uiTooltip", &uiFrame::s_type, objCreate<uiTooltip>, uiTooltipDeclare);

void uiTooltip::s_installHooks()
{
    uiFrame::s_setTooltipHooks(&kHooks);
}

uiTooltip::uiTooltip()
    : m_delay(2.0f), m_posRelative(true), m_pending(false), m_hiding(false), m_requested(false), m_elapsed(0.0f)
{
    setVisible(0);
}

uiTooltip::~uiTooltip() { }

uiDialog* uiTooltip::dialogAbove() const
{
    for (Object* o = getParent(); o; o = o->getParent())
        if (o->getType()->isA(&uiDialog::s_type))
            return static_cast<uiDialog*>(o);
    return nullptr;
}

void uiTooltip::setPosRelative(bool relative)
{
    if (relative == m_posRelative)
        return;
    m_posRelative = relative;
    m_state |= STATE_WORLD_DIRTY;
}

void uiTooltip::setShown(int shown)
{
    if (shown) {
        m_requested = true;
        // A "Show" effect still playing is kept, without a new delay. Otherwise each request
        // restarts the count from zero.
        if (isEffectPlaying("Show", 0)) {
            setVisible(1);
            return;
        }
        m_pending = true;
        if (!m_hiding)
            attachSceneNodes(-1);
        m_elapsed = 0.0f;
        return;
    }
    m_requested = false;
    stopEffect("Show", 0);
    playEffect("Hide", nullptr);
    m_hiding = true;
}

int uiTooltip::preUpdate(float frameTime)
{
    if (m_requested) {
        // Tested before the frame time is added: with a delay of 2 and frames of 0.5, the fifth
        // update shows it, and a delay of 0 shows it on the first.
        if (m_pending && m_elapsed >= m_delay) {
            setVisible(1);
            stopEffect("Hide", 0);
            playEffect("Show", nullptr);
            m_pending = false;
        }
        if (m_pending)
            m_elapsed += frameTime;
    } else if (m_hiding && !isEffectPlaying("Hide", 1)) {
        setVisible(0);
        m_hiding = false;
    }
    return uiFrame::preUpdate(frameTime);
}

int uiTooltip::addToSceneGraph(int32_t after)
{
    (void)after;
    m_nodeId = uiAddOverlayNode(this);
    if (m_nodeId == -1)
        return 0;
    applySceneNodeFlags();
    return 1;
}

void uiTooltip::getBounds(float* rect)
{
    setEmpty(rect);
}

// Neither the tooltip nor its children are ever found under a point.
uiWidget* uiTooltip::getControlAt(float, float, int, int)
{
    return nullptr;
}

int uiTooltip::updateTransforms(float frameTime)
{
    if (m_posRelative)
        return uiFrame::updateTransforms(frameTime);
    // Without PosRelative the parent's transform is left out but its tint still applies: alpha 0.8
    // under a parent's 0.5 gives 0.4.
    if (const uiWidget* parent = widgetParent()) {
        if (m_state & STATE_WORLD_DIRTY) {
            if (uiDialog* dialog = dialogAbove())
                mat4Multiply(m_worldMatrix, dialog->worldMatrix(), m_localMatrix);
            else
                memcpy(m_worldMatrix, m_localMatrix, sizeof(m_worldMatrix));
        }
        for (int i = 0; i < 4; ++i)
            m_currentColour[i] = m_colour[i] * parent->currentColour()[i];
    }
    if (updateChildTransforms(frameTime) != 1)
        return 0;
    // Cleared only after the children have updated; if that fails, the flag stays set and the
    // matrix is built again next time.
    m_state &= ~STATE_WORLD_DIRTY;
    return 1;
}
