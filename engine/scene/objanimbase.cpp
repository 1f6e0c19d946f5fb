/*
 * Gives objects a place for one animation reference and two owned buffers, and returns both on
 * destruction.
 */
#include "engine/scene/objanimbase.h"

#include "engine/scene/objanimfactory.h"

objType objAnimBase::s_type("objAnimBase", &Object::s_type, objCreate<objAnimBase>);

objAnimBase::objAnimBase()
    : m_animHandle(-1),
      m_animState(nullptr),
      m_animFlag(0),
      m_animTarget(nullptr),
      m_animBuffer(nullptr),
      m_animBuffer2(nullptr)
{
}

objAnimBase::~objAnimBase()
{
    // With no factory installed the handle is simply dropped.
    if (m_animHandle != -1)
        if (objAnimFactory* factory = objAnimFactory::s_get())
            factory->release(m_animHandle);
    m_animHandle = -1;
    memFree(MEM_MAIN, m_animBuffer);
    memFree(MEM_MAIN, m_animBuffer2);
    m_animBuffer = m_animBuffer2 = nullptr;
    // These two are only forgotten, not freed.
    m_animState = m_animTarget = nullptr;
    m_animFlag = 0;
}

int objAnimBase::preUpdate(float)
{
    return 1;
}
