/*
 * Shared support for effect items that change a property by binding a record to it. bindValue
 * looks the property up on the target and stamps the record with the item's persist and lock
 * settings, and unbindValue drops the item's hold on it. Switching items keep the record in a
 * RecordInstance allocated here, call finishSwitch as they update and releaseRecord when they let
 * go.
 */
#include "engine/scene/eivalue.h"

#include <cstring>

#include "engine/scene/objeffect.h"
#include "engine/scene/objeffectbase.h"

void eiValueDeclare(objType* t)
{
    t->setFlags(objType::NOT_CREATABLE);
    t->addBool("Persist", OBJ_OFFSET(eiValue, m_persist), false);
    t->addBool("Lock", OBJ_OFFSET(eiValue, m_lock), false);
}

objType eiValue::s_type("eiValue", &objEffectItem::s_type, objCreate<eiValue>, eiValueDeclare);

eiValue::eiValue() : m_persist(false), m_lock(false) { }

EffectItemInstance* eiValue::allocRecordInstance()
{
    RecordInstance* instance = static_cast<RecordInstance*>(memAlloc(MEM_OBJECT, sizeof(RecordInstance)));
    // Zeroing leaves the record null, which releaseRecord reads as nothing bound.
    memset(instance, 0, sizeof(RecordInstance));
    // The header is the first member, so recordInstance can cast this address back to the whole
    // block.
    return &instance->header;
}

const objProperty* eiValue::findTargetProperty(
    const objType* type, const char* name, uint32_t code, int32_t minCount, int32_t maxCount)
{
    const objProperty* p = (type && name && name[0]) ? objType::findProperty(type, name) : nullptr;
    if (!p || p->code != code || p->count < minCount || p->count > maxCount)
        return nullptr;
    return p;
}

BoundValue* eiValue::bindValue(EffectInstance* effect, Object* target, const char* propertyName)
{
    if (!effect || !target || !target->getType()->isA(&objEffectBase::s_type))
        return nullptr;
    const objProperty* p = objType::findProperty(target->getType(), propertyName);
    if (!p)
        return nullptr;
    BoundValue* record = objEffectBase::bindValue(static_cast<objEffectBase*>(target), effect, p);
    if (!record)
        return nullptr;
    // Items of one effect share the record, so the last one to bind decides these two bits; the
    // other bits are kept.
    const uint8_t keep = static_cast<uint8_t>(~(BoundValue::FLAG_PERSIST | BoundValue::FLAG_LOCK));
    record->flags = static_cast<uint8_t>(
        (record->flags & keep) | (m_persist ? BoundValue::FLAG_PERSIST : 0) | (m_lock ? BoundValue::FLAG_LOCK : 0));
    return record;
}

void eiValue::unbindValue(Object*, BoundValue* record)
{
    if (!record)
        return;
    objEffectBase::unbindValue(record);
    // An adopted record starts with two references; the item's last one lets it go.
    if (m_persist && record->count == 1)
        record->count = 0;
}

void eiValue::releaseRecord(EffectItemInstance* instance, Object* target)
{
    RecordInstance* r = recordInstance(instance);
    if (!r->record)
        return;
    unbindValue(target, r->record);
    // Cleared so that a second release finds nothing to unbind.
    r->record = nullptr;
}

void eiValue::finishSwitch(EffectItemInstance* instance, Object* target)
{
    // Without looping, a started item finishes at this call; a looping one waits until its parent
    // effect is ending.
    if (instance->started && (!m_loop || (instance->parent && instance->parent->isEnding())))
        _finishInstance(instance, target);
}
