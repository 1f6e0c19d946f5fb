/*
 * Shows the image of a control's shortcut and swaps it with the control's backgrounds as the input
 * mode changes. The first preUpdate climbs to the nearest trigger control and takes its first
 * input item, whose binding gives the animation names. From then on, an update that gets past the
 * base asks the dialog's hierarchy for the pointer mode and hands it to showForMode. Without a
 * control, a dialog with a client, or a hierarchy, visibility stays as it is.
 */
#include "engine/ui/uiinputsprite.h"

#include <strings.h>

#include <cstring>

#include "engine/common/str.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiinputitem.h"
#include "engine/ui/uitriggercontrol.h"

void uiInputSpriteDeclare(objType* t)
{
    t->addString("Device", OBJ_OFFSET(uiInputSprite, m_device), uiInputSprite::DEVICE_SIZE, "");
}

objType uiInputSprite::s_type("uiInputSprite", &uiSprite::s_type, objCreate<uiInputSprite>, uiInputSpriteDeclare);

uiInputSprite::uiInputSprite() : m_control(nullptr), m_inputBits(INPUT_RESOLVE_BINDING)
{
    memset(m_device, 0, sizeof(m_device));
}

void uiInputSprite::resolveBinding(uiInputItem* item)
{
    if (!item)
        return;
    for (const ObjectNode* n = item->firstChildNode(); n; n = n->next) {
        if (!n->child || !n->child->getType()->isA(&uiInputBinding::s_type))
            continue;
        const char* text = static_cast<uiInputBinding*>(n->child)->binding();
        char* device = strCopy(text ? text : "", MEM_MAIN);
        // Split in place at the first dot, which is why a copy is made:
        // "Keyboard.Ctrl+Mouse.ButtonLeft" gives "Keyboard" and "Ctrl+Mouse.ButtonLeft". The input
        // points into that copy, so both names must be set before it is freed.
        char* dot = strchr(device, '.');
        const char* input = nullptr;
        if (dot) {
            *dot = 0;
            input = dot + 1;
        }
        const bool match = m_device[0] == 0 || strcasecmp(device, m_device) == 0;
        if (match) {
            setAnim(device);
            setSubAnim(input);
        }
        memFree(MEM_MAIN, device);
        if (match)
            return;
    }
}

int uiInputSprite::preUpdate(float frameTime)
{
    if (m_inputBits & INPUT_RESOLVE_BINDING) {
        setAnim("");
        m_control = nullptr;
        for (Object* o = getParent(); o; o = o->getParent())
            if (o->getType()->isA(&uiTriggerControl::s_type)) {
                m_control = static_cast<uiTriggerControl*>(o);
                break;
            }
        if (m_control)
            for (const ObjectNode* n = m_control->firstChildNode(); n; n = n->next)
                if (n->child && n->child->getType()->isA(&uiInputItem::s_type)) {
                    resolveBinding(static_cast<uiInputItem*>(n->child));
                    break;
                }
        // Cleared even when no control was found: the search is made once, at the first update,
        // when the parents are in place.
        m_inputBits &= ~INPUT_RESOLVE_BINDING;
    }
    if (uiSprite::preUpdate(frameTime) != 1)
        return 0;
    if (!m_control)
        return 1;
    uiDialog* dialog = m_control->dialog();
    if (!dialog || dialog->getClientId() == -1)
        return 1;
    uiHierarchy* hierarchy = dialog->getHierarchy();
    if (hierarchy)
        showForMode(hierarchy->pointerMode());
    return 1;
}

// A control that shows its button image is not offered focus by navigation.
void uiInputSprite::showForMode(int pointerMode)
{
    // The image needs both controller mode and a known frame size; until the size is known the
    // backgrounds stay visible and the control can still take focus.
    const int image = pointerMode ? 0 : (spriteBits() & SPRITE_FRAME_SIZE_KNOWN) ? 1 : 0;
    for (const ObjectNode* n = m_control->firstChildNode(); n; n = n->next)
        if (n->child && n->child->getType()->isA(&uiBackground::s_type))
            static_cast<uiWidget*>(n->child)->setVisible(!image);
    setVisible(image);
    m_control->setFocusable(!image);
}
