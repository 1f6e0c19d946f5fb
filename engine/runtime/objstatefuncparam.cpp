#include "engine/runtime/objstatefuncparam.h"

void objStateFuncParamDeclare(objType* type)
{
    type->addString("Value", OBJ_OFFSET(objStateFuncParam, m_value), 0, nullptr);
}

objType objStateFuncParam::s_type(
    "objStateFuncParam", &Object::s_type, objCreate<objStateFuncParam>, objStateFuncParamDeclare);

objStateFuncParam::~objStateFuncParam()
{
    // The property reader hands owned texts out of main memory.
    memFree(MEM_MAIN, m_value);
}
