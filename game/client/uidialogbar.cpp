/*
 * Reaches progress bars through the runtime type system, finding both the type and its "Value"
 * property by name, so this code needs no bar class header.
 */
#include "game/client/uidialogbar.h"

#include "engine/runtime/objtype.h"
#include "engine/ui/uidialog.h"

namespace {

const objType* barType()
{
    return objType::s_findType("uiProgressBar");
}

}  // namespace

uiWidget* uiDialogBar::find(uiDialog* dialog, const char* path)
{
    const objType* type = barType();
    return type ? static_cast<uiWidget*>(Object::find(dialog, type, path, 0)) : nullptr;
}

void uiDialogBar::set(uiWidget* bar, float value)
{
    // A null bar, or a type without the property, leaves everything unchanged.
    const objProperty* property = bar ? objType::findProperty(bar->getType(), "Value") : nullptr;
    if (!property)
        return;
    objValue v;
    v.f = value;
    objType::s_setValue(property, bar, &v);
}

void uiDialogBar::lerpTo(uiWidget* bar, float value)
{
    set(bar, value);
}
