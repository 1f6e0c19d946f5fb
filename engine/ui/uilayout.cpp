/*
 * Registers the layout base as a type that cannot be created, and makes a parent frame forget a
 * dying layout.
 */
#include "engine/ui/uilayout.h"

#include "engine/ui/uiframe.h"

objType uiLayout::s_type(
    "uiLayout", &Object::s_type, objCreate<uiLayout>, [](objType* t) { t->setFlags(objType::NOT_CREATABLE); });

uiLayout::~uiLayout()
{
    Object* parent = getParent();
    if (parent && parent->getType()->isA(&uiFrame::s_type))
        static_cast<uiFrame*>(parent)->forgetLayout(this);
}
