/*
 * Exposes the event and target texts as two properties, each located by its offset and limited to
 * TEXT_SIZE.
 */
#include "engine/runtime/objstateevent.h"

void objStateEventDeclare(objType* type)
{
    type->addString("Event", OBJ_OFFSET(objStateEvent, m_event), objStateEvent::TEXT_SIZE, "");
    type->addString("Target", OBJ_OFFSET(objStateEvent, m_target), objStateEvent::TEXT_SIZE, "");
}

objType objStateEvent::s_type("objStateEvent", &objStateFunc::s_type, objCreate<objStateEvent>, objStateEventDeclare);
