/*
 * Registers the types that describe a control's shortcut, and frees the text a binding holds.
 */
#include "engine/ui/uiinputitem.h"

#include "engine/platform/memorymanager.h"

void uiInputItemDeclare(objType* t)
{
    t->addBool("Private", OBJ_OFFSET(uiInputItem, m_private), true);
}

void uiInputBindingDeclare(objType* t)
{
    // Size 0 goes with a char pointer: the reader allocates the text, and the destructor frees it.
    t->addString("Binding", OBJ_OFFSET(uiInputBinding, m_binding), 0, nullptr);
}

objType uiInputItem::s_type("uiInputItem", &Object::s_type, objCreate<uiInputItem>, uiInputItemDeclare);
objType uiInputBinding::s_type("uiInputBinding", &Object::s_type, objCreate<uiInputBinding>, uiInputBindingDeclare);

uiInputBinding::~uiInputBinding()
{
    memFree(MEM_MAIN, m_binding);
    m_binding = nullptr;
}
