/*
 * Writes a fixed bool into a property of the target that is found by name. supportsTarget vets the
 * target's type, bindTarget fetches a record for the property, updateInstance stores the value in
 * it, and unbindTarget gives the record back.
 */
#include "engine/scene/eiboolean.h"

#include "engine/scene/objeffectbase.h"

void eiBooleanDeclare(objType* t)
{
    t->addString("Target", OBJ_OFFSET(eiBoolean, m_target), eiBoolean::TARGET_SIZE, "");
    t->addBool("Value", OBJ_OFFSET(eiBoolean, m_value), false);
}

objType eiBoolean::s_type("eiBoolean", &eiValue::s_type, objCreate<eiBoolean>, eiBooleanDeclare);

eiBoolean::eiBoolean() : m_value(false)
{
    m_target[0] = 0;
}

int eiBoolean::supportsTarget(const objType* targetType)
{
    return findTargetProperty(targetType, m_target, OBJ_BOOL, 1, 1) ? 1 : 0;
}

EffectItemInstance* eiBoolean::allocInstanceData()
{
    return allocRecordInstance();
}

void eiBoolean::bindTarget(EffectItemInstance* instance, Object* owner)
{
    recordInstance(instance)->record = bindValue(instance->parent, owner, m_target);
}

void eiBoolean::updateInstance(EffectItemInstance* instance, Object* owner, float)
{
    // Binding may have left no record; the write is then skipped, but the instance still goes
    // through finishSwitch.
    if (BoundValue* record = recordInstance(instance)->record)
        record->value.b = m_value;
    finishSwitch(instance, owner);
}

void eiBoolean::unbindTarget(EffectItemInstance* instance, Object* owner)
{
    releaseRecord(instance, owner);
}
