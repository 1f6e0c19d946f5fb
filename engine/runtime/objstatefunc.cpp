/*
 * Stores a state's function in files by its registered name and holds it in memory as a pointer to
 * the registry entry. Reading looks the name up in the table built by objState, so names resolve
 * only while that table exists, and writing turns the entry back into its name. Copy, alloc and
 * free handle just the pointer slot, since the entries belong to their registrars.
 */
#include "engine/runtime/objstatefunc.h"

#include "engine/common/str.h"
#include "engine/platform/log.h"

namespace {

typedef const objStateFunctionEntry* EntryPointer;

int functionRead(void* value, const char* text)
{
    EntryPointer entry = text ? objState::s_findFunction(text) : nullptr;
    if (!entry) {
        logWarning("objStateFunc: Object state function \"^Y%s^^\" not found.\f", text ? text : "");
        // The slot is left untouched on failure, so it keeps its earlier value.
        return 0;
    }
    *static_cast<EntryPointer*>(value) = entry;
    return 1;
}

char* functionWrite(const void* value)
{
    EntryPointer entry = *static_cast<const EntryPointer*>(value);
    return strCopy(entry ? entry->name : "");
}

void functionCopy(void* target, const void* source)
{
    *static_cast<EntryPointer*>(target) = source ? *static_cast<const EntryPointer*>(source) : nullptr;
}

void* functionAlloc(MemoryCategory category)
{
    // A pointer slot: an entry's address does not fit in four bytes on 64-bit.
    EntryPointer* slot = static_cast<EntryPointer*>(memAlloc(category, sizeof(EntryPointer)));
    *slot = nullptr;
    return slot;
}

void functionFree(MemoryCategory category, void* value)
{
    memFree(category, value);
}

}  // namespace

const gvCustomType objStateFunc::s_functionConverter = {
    "StateFunc", functionRead, functionWrite, functionCopy, functionAlloc, functionFree};

void objStateFuncDeclare(objType* type)
{
    type->addCustom("Function", OBJ_OFFSET(objStateFunc, m_function), &objStateFunc::s_functionConverter, nullptr);
}

objType objStateFunc::s_type("objStateFunc", &Object::s_type, objCreate<objStateFunc>, objStateFuncDeclare);

int objStateFunc::call(objState* state, objStateMachine* machine, void* user)
{
    // m_function is not tested here; objState checks function() before each call.
    return m_function->function(this, state, machine, user);
}
