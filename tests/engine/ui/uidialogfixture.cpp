/*
 * Lets dialogs work on tsControl objects whose state is plain fields. DialogTest installs kHooks,
 * and the dialog then asks about a control, or changes it, through these functions, which read and
 * write the fields directly. A test can therefore set a field, run the dialog and look at the
 * recorded triggers.
 */
#include "tests/engine/ui/uidialogfixture.h"

#include <cstring>

#include "engine/input/inpcontext.h"

namespace {

// One context is shared by the controls that want one. It is made on first use and lasts until the
// program ends.
inpContext& controlContext()
{
    static inpContext context(0, "tsControl", static_cast<inpContext*>(nullptr));
    return context;
}

// The cast is unchecked, so the hooks may only be handed widgets that really are tsControl.
tsControl* controlOf(uiWidget* w)
{
    return static_cast<tsControl*>(w);
}

// The entries are matched by position, so their order must follow the declaration of
// uiDialog::ControlHooks.
const uiDialog::ControlHooks kHooks = {
    &tsControl::s_type,
    &tsControl::s_type,
    nullptr,
    &tsInputItem::s_type,
    &tsInputBinding::s_type,
    [](uiWidget* c) { return controlOf(c)->enabled ? 1 : 0; },
    [](uiWidget* c) { return controlOf(c)->focusable ? 1 : 0; },
    [](uiWidget* c, float* r) { memcpy(r, controlOf(c)->rect, sizeof(controlOf(c)->rect)); },
    [](uiWidget* c, int value) {
        controlOf(c)->triggers.push_back(value);
        return 1;
    },
    [](uiWidget* c) -> const char* { return controlOf(c)->command; },
    [](uiWidget* c, int enabled) { controlOf(c)->enabled = enabled != 0; },
    [](Object* item) { return static_cast<tsInputItem*>(item)->isPrivate ? 1 : 0; },
    [](Object* binding) -> const char* {
        const char* text = static_cast<tsInputBinding*>(binding)->binding;
        // A binding left empty is reported as null rather than as an empty string.
        return text[0] ? text : nullptr;
    },
    nullptr,
    [](uiWidget* c, int enabled) { controlOf(c)->enabled = enabled != 0; },
};

}  // namespace

objType tsControl::s_type("tsControl", &uiFrame::s_type, objCreate<tsControl>, [](objType* t) {
    t->addArray("Rect", OBJ_FLOAT, OBJ_OFFSET(tsControl, rect), 4, nullptr);
    t->addBool("Enabled", OBJ_OFFSET(tsControl, enabled), true);
    t->addBool("Focusable", OBJ_OFFSET(tsControl, focusable), true);
    t->addBool("Context", OBJ_OFFSET(tsControl, context), true);
    // The 32 is the size of the command array; change both together.
    t->addString("Command", OBJ_OFFSET(tsControl, command), 32, "");
});

objType tsInputItem::s_type("tsInputItem", &Object::s_type, objCreate<tsInputItem>,
    [](objType* t) { t->addBool("Private", OBJ_OFFSET(tsInputItem, isPrivate), false); });

objType tsInputBinding::s_type("tsInputBinding", &Object::s_type, objCreate<tsInputBinding>,
    [](objType* t) { t->addString("Binding", OBJ_OFFSET(tsInputBinding, binding), 64, ""); });

inpContext* tsControl::getInputContext()
{
    return context ? &controlContext() : nullptr;
}

void DialogTest::SetUp()
{
    UiTest::SetUp();
    uiDialog::s_setControlHooks(&kHooks);
    uiDialog::s_installViewHooks();
    uiDialog::s_sharedContext()->declare();
}

void DialogTest::TearDown()
{
    uiDialog::s_setControlHooks(nullptr);
    uiView::s_setDialogHooks(nullptr);
    UiTest::TearDown();
}

// Recurses with the dialog fixed while from moves down; a null from starts at the dialog itself. A
// control is linked before its own children, so A holding B, followed by C, links as A, B, C.
void DialogTest::linkControls(uiDialog* dialog, Object* from)
{
    for (const ObjectNode* n = (from ? from : dialog)->firstChildNode(); n; n = n->next) {
        if (!n->child)
            continue;
        if (n->child->getType()->isA(&tsControl::s_type))
            dialog->linkControl(static_cast<uiWidget*>(n->child));
        linkControls(dialog, n->child);
    }
}

// The closing brace follows the body directly, so a body that isn't empty should end with its own
// newline.
std::string DialogTest::dialogFile(const std::string& name, const std::string& body)
{
    return writeFile(name + ".ui", "uiDialog " + name + "\n{\n" + body + "}\n");
}

std::string DialogTest::focused(const uiDialog* dialog)
{
    const uiWidget* w = dialog->focusedControl();
    return w ? w->getName() : "-";
}
