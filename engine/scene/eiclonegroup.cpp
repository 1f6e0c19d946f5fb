/*
 * Repeats a group's children a random number of times. startInstance draws the number into the
 * instance record, and the base start then reaches startChildren, which reads it.
 */
#include "engine/scene/eiclonegroup.h"

namespace {

const uint32_t ONE_COPY[2] = {1, 1};

}  // namespace

void eiCloneGroupDeclare(objType* t)
{
    t->addArray("Count", OBJ_UINT, OBJ_OFFSET(eiCloneGroup, m_count), 2, ONE_COPY);
}

objType eiCloneGroup::s_type("eiCloneGroup", &eiGroup::s_type, objCreate<eiCloneGroup>, eiCloneGroupDeclare);

eiCloneGroup::eiCloneGroup() : m_count {1, 1} { }

EffectItemInstance* eiCloneGroup::allocInstanceData()
{
    return allocGroupInstance(sizeof(CloneInstance));
}

void eiCloneGroup::startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked)
{
    // Drawn before the base start, because that calls startChildren at once; until then the zeroed
    // record would give no copies.
    reinterpret_cast<CloneInstance*>(instance)->copies = s_randomRange(m_count);
    eiGroup::startInstance(instance, target, linked);
}

// All copies get the same start time, so they overlap instead of queueing.
void eiCloneGroup::startChildren(EffectItemInstance* instance, EffectItemInstance* preceding)
{
    const uint32_t copies = reinterpret_cast<CloneInstance*>(instance)->copies;
    for (uint32_t i = 0; i < copies; ++i)
        instantiateChildren(instance, preceding, instance->startTime);
}
