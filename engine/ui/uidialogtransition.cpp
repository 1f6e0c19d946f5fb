/*
 * Plays one named effect when the dialog comes on the screen and another on request, and reports
 * when the second has ended.
 */
#include "engine/ui/uidialogtransition.h"

#include <cstdio>

#include "engine/ui/eitransition.h"

namespace {

void copyName(char* out, const char* name)
{
    // A null name is stored as an empty one, and a longer name is cut to 255 characters plus the
    // terminator.
    snprintf(out, uiDialogTransition::EFFECT_SIZE, "%s", name ? name : "");
}

}  // namespace

objType uiDialogTransition::s_type("uiDialogTransition", &uiDialog::s_type, objCreate<uiDialogTransition>);

uiDialogTransition::uiDialogTransition() : m_fileId(-1)
{
    // An empty name means no effect, so a new dialog plays nothing until names are set.
    m_transIn[0] = m_transOut[0] = 0;
}

void uiDialogTransition::s_installHooks()
{
    objType::s_keepLinked({&eiTransition::s_type});
}

void uiDialogTransition::setTransInEffect(const char* name)
{
    copyName(m_transIn, name);
}

void uiDialogTransition::setTransOutEffect(const char* name)
{
    copyName(m_transOut, name);
}

// In place of showing the visible bit: every time the dialog comes on the
// screen its trans-in plays.
void uiDialogTransition::applySceneNodeFlags()
{
    if (m_transIn[0])
        playEffect(m_transIn, nullptr);
}

void uiDialogTransition::playTransOut()
{
    if (m_transOut[0])
        playEffect(m_transOut, nullptr);
}

int uiDialogTransition::isTransOutDone() const
{
    return (!m_transOut[0] || !isEffectPlaying(m_transOut, 0)) ? 1 : 0;
}
