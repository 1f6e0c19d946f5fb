/*
 * Exposes the command text as a property backed by a fixed buffer of TEXT_SIZE characters inside
 * the object.
 */
#include "engine/runtime/objstatecommand.h"

void objStateCommandDeclare(objType* type)
{
    type->addString("Command", OBJ_OFFSET(objStateCommand, m_command), objStateCommand::TEXT_SIZE, "");
}

objType objStateCommand::s_type(
    "objStateCommand", &objStateFunc::s_type, objCreate<objStateCommand>, objStateCommandDeclare);
