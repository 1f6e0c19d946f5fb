// The state dialogs wait for the interface's transition dialogs.
#include "engine/client/statedialog.h"
#include "engine/platform/file.h"
#include "engine/ui/uidialogtransition.h"

namespace {

uiDialogTransition* transitionOf(uiWidget* dialog)
{
    // Null and dialogs of other types both give null, so the cast only runs after the type check.
    return dialog && dialog->getType()->isA(&uiDialogTransition::s_type) ? static_cast<uiDialogTransition*>(dialog)
                                                                         : nullptr;
}

const StateDialog::TransitionHooks kHooks = {
    [](uiWidget* dialog) {
        if (uiDialogTransition* t = transitionOf(dialog))
            t->playTransOut();
    },
    [](uiWidget* dialog) {
        uiDialogTransition* t = transitionOf(dialog);
        // A dialog without a transition reports done, so a wait on it has nothing to hold it up.
        return t ? t->isTransOutDone() : 1;
    },
    [](uiWidget* dialog) -> const char* {
        uiDialogTransition* t = transitionOf(dialog);
        return t ? File::getPath(t->targetDialog()) : nullptr;
    },
};

}  // namespace

void StateDialog::s_installTransitionHooks()
{
    // Only the address is passed; kHooks has static storage, so it stays valid after this returns.
    s_setTransitionHooks(&kHooks);
}
