/*
 * Ties the File property to m_file by offset and flags the type as neither creatable nor saved.
 */
#include "engine/runtime/objinclude.h"

void objIncludeDeclare(objType* type)
{
    type->setFlags(objType::NOT_CREATABLE | objType::NOT_SAVED);
    type->addFile("File", OBJ_FILEPATH, OBJ_OFFSET(objInclude, m_file), "All Files (*.*)");
}

objType objInclude::s_type("objInclude", &Object::s_type, objCreate<objInclude>, objIncludeDeclare);
