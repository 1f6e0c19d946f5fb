/*
 * Drives a uiDialogTransition from an effect item, either bringing one in or, with FinishTrans,
 * sending out the one on screen. _loadAssets checks the dialog's class ahead of time,
 * startInstance finds the hierarchy and dialog for one instance, and updateInstance starts the
 * transition once and then polls it. An instance that ends up without a hierarchy or dialog
 * finishes on its first update.
 */
#include "engine/ui/eitransition.h"

#include <cstring>

#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "engine/scene/eiinstance.h"
#include "engine/ui/uidialogtransition.h"
#include "engine/ui/uihierarchy.h"

void eiTransitionDeclare(objType* t)
{
    t->addBool("FinishTrans", OBJ_OFFSET(eiTransition, m_finishTrans), false);
    t->addFile("Dialog", OBJ_FILEPATH, OBJ_OFFSET(eiTransition, m_dialog), "Interface Files (*.ui)");
    t->addString("TransInEffect", OBJ_OFFSET(eiTransition, m_transInEffect), eiTransition::EFFECT_SIZE, "TransIn");
    t->addString("TransOutEffect", OBJ_OFFSET(eiTransition, m_transOutEffect), eiTransition::EFFECT_SIZE, "TransOut");
}

objType eiTransition::s_type("eiTransition", &objEffectItem::s_type, objCreate<eiTransition>, eiTransitionDeclare);

eiTransition::eiTransition() : m_finishTrans(false), m_dialog(-1), m_copy(nullptr), m_heldIn(nullptr)
{
    // The same texts as the defaults in eiTransitionDeclare; keep the two in step.
    strcpy(m_transInEffect, "TransIn");
    strcpy(m_transOutEffect, "TransOut");
}

eiTransition::~eiTransition()
{
    delete m_copy;
}

int eiTransition::supportsTarget(const objType* targetType)
{
    return targetType && targetType->isA(&uiDialog::s_type) ? 1 : 0;
}

void eiTransition::_loadAssets()
{
    // FinishTrans takes whatever transition is on screen, so it has no dialog of its own to check.
    if (m_copy || m_finishTrans)
        return;
    const char* path = File::getPath(m_dialog);
    int status = 0;
    Object* loaded = path ? Object::load(path, nullptr, 0, &status) : nullptr;
    if (loaded && !loaded->getType()->isA(&uiDialogTransition::s_type)) {
        logError("eiTransition::_loadAssets(): Dialog '%s' is not of type uiDialogTransition\f", path);
        delete loaded;
        loaded = nullptr;
    }
    // Non-null only for a file that loaded with the right class; startInstance relies on this
    // before it asks the hierarchy for the dialog.
    m_copy = loaded;
}

EffectItemInstance* eiTransition::allocInstanceData()
{
    // The header must stay the first member of TransitionInstance, because transitionInstance()
    // casts the base pointer straight to it.
    return eiAllocInstance<TransitionInstance>();
}

void eiTransition::startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked)
{
    objEffectItem::startInstance(instance, target, linked);
    TransitionInstance* transition = transitionInstance(instance);
    // Cleared before the early return below, so a target outside a uiHierarchy leaves both null
    // and the instance ends at once.
    transition->hierarchy = nullptr;
    transition->dialog = nullptr;
    Object* root = target ? target->getRoot() : nullptr;
    if (!root || !root->getType()->isA(&uiHierarchy::s_type))
        return;
    transition->hierarchy = static_cast<uiHierarchy*>(root);
    if (m_copy) {
        uiHierarchy* hierarchy = transition->hierarchy;
        const char* path = File::getPath(m_dialog);
        // The first start keeps its reference and notes the hierarchy in m_heldIn. If a second
        // start there brings the count to 2, one is given back and 1 remains.
        uiDialog* dialog = hierarchy->loadDialog(path);
        if (dialog && dialog->getType()->isA(&uiDialogTransition::s_type))
            transition->dialog = static_cast<uiDialogTransition*>(dialog);
        // Nothing gives an instance's reference back, so the item keeps the
        // first and returns the rest at once. Another reference must remain,
        // or the cache would delete the dialog just found.
        if (dialog && m_heldIn == hierarchy && hierarchy->cachedReferences(path) > 1)
            hierarchy->unloadDialog(path);
        else if (dialog)
            m_heldIn = hierarchy;
    }
}

void eiTransition::firstUpdate(TransitionInstance* transition)
{
    if (m_finishTrans) {
        uiWidget* shown = transition->hierarchy ? transition->hierarchy->getTransitionDialog() : nullptr;
        // Another kind of dialog on screen counts as none, so there is nothing to play out.
        transition->dialog = shown && shown->getType()->isA(&uiDialogTransition::s_type)
            ? static_cast<uiDialogTransition*>(shown)
            : nullptr;
        if (transition->dialog)
            transition->dialog->playTransOut();
        return;
    }
    if (!transition->hierarchy || !transition->dialog)
        return;
    // Effects and target are set before showDialog, so the dialog has them when it appears.
    transition->dialog->setTransInEffect(m_transInEffect);
    transition->dialog->setTransOutEffect(m_transOutEffect);
    // A later FinishTrans item reads this id back through targetDialog() to know which dialog to
    // hide.
    transition->dialog->setTargetDialog(m_dialog);
    transition->hierarchy->showDialog(File::getPath(m_dialog));
}

int eiTransition::waiting(TransitionInstance* transition)
{
    if (!transition->hierarchy || !transition->dialog)
        return 0;
    if (m_finishTrans) {
        // The dialog is hidden only after its trans-out is done; hiding it sooner would cut the
        // effect off.
        if (transition->dialog->isTransOutDone() != 1)
            return 1;
        transition->hierarchy->hideDialog(File::getPath(transition->dialog->targetDialog()));
        return 0;
    }
    return transition->dialog->isEffectPlaying(m_transInEffect, 0);
}

void eiTransition::updateInstance(EffectItemInstance* instance, Object* owner, float)
{
    TransitionInstance* transition = transitionInstance(instance);
    if (!instance->started) {
        firstUpdate(transition);
        // A transition that can run waits for the next update.
        if (transition->hierarchy && transition->dialog)
            return;
    } else if (waiting(transition)) {
        return;
    }
    _finishInstance(instance, owner);
}

// Gives a negative value in place of a length, as the end comes from waiting() and not from
// elapsed time.
float eiTransition::getDuration(const EffectItemInstance*)
{
    return -1.0f;
}
