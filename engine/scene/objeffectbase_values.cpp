// Property values held by effect instances, stacked per property.
#include <cstring>

#include "engine/common/pool.h"
#include "engine/scene/objeffectbase.h"

namespace {

// Records are returned to the pool by index but refer to one another by pointer, so the stacks
// rely on a record keeping its address while the pool grows.
typedef Pool<BoundValue, MEM_OBJECT> ValuePool;

// Shared by every object; main thread only.
ValuePool* s_pool = nullptr;

const uint8_t PERSIST = BoundValue::FLAG_PERSIST;

// Walks down to the bottom of the stack. One instance can hold the same property on several
// objects, and only the base record tells those stacks apart.
bool inStack(const BoundValue* record, const BoundValue* base)
{
    while (record->below)
        record = record->below;
    return record == base;
}

// Finds at most one record, since bindValue reuses the one an instance already has in a stack.
BoundValue* recordIn(const EffectInstance* instance, const objProperty* property, const BoundValue* base)
{
    for (BoundValue* r = instance->boundValues; r; r = r->next)
        if (r->property == property && inStack(r, base))
            return r;
    return nullptr;
}

// Inserts directly above the anchor, not on top: with base, A, C, placing B above A gives base, A,
// B, C.
void placeAbove(BoundValue* anchor, BoundValue* record)
{
    record->below = anchor;
    record->above = anchor->above;
    if (anchor->above)
        anchor->above->below = record;
    anchor->above = record;
}

}  // namespace

int objEffectBase::s_initialize()
{
    // Repeated calls succeed and keep the existing pool with its records.
    if (s_pool)
        return 1;
    s_pool = memNew(MEM_OBJECT, ValuePool)(POOL_FIRST, POOL_GROWTH);
    return s_pool->_addData(POOL_FIRST);
}

void objEffectBase::s_shutdown()
{
    memDelete(MEM_OBJECT, s_pool);
    // With the pointer null, bindValue returns null, and s_initialize can build a new pool.
    s_pool = nullptr;
}

int objEffectBase::s_poolUsed()
{
    return s_pool ? s_pool->used() : 0;
}

BoundValue* objEffectBase::_takeRecord()
{
    const int index = s_pool->alloc();
    BoundValue* record = s_pool->get(index);
    // Zeroing gives a record without owner, links, flags or references, which is how a base record
    // remains. The index is stored afterwards because _freeRecord needs it.
    memset(record, 0, sizeof(BoundValue));
    record->poolIndex = index;
    return record;
}

void objEffectBase::_freeRecord(BoundValue* record)
{
    // Frees only the value and the slot. The caller must already have taken the record out of its
    // stack and list.
    objType::s_freeValue(&record->value, record->allocated);
    record->allocated = 0;
    s_pool->free(record->poolIndex);
}

BoundValue* objEffectBase::findBase(const objProperty* property) const
{
    for (BoundValue* base = m_boundValues; base; base = base->next)
        if (base->property == property)
            return base;
    return nullptr;
}

void objEffectBase::unlinkBase(BoundValue* base)
{
    for (BoundValue** at = &m_boundValues; *at; at = &(*at)->next)
        if (*at == base) {
            *at = base->next;
            base->next = nullptr;
            return;
        }
}

BoundValue* objEffectBase::bindValue(objEffectBase* object, EffectInstance* instance, const objProperty* property)
{
    // Looks for a record in three steps: the one this instance already holds, then an orphan on
    // top of the stack, then a new one placed by age.
    if (!object || !instance || !property || !s_pool || !object->getType()->isA(property->owner))
        return nullptr;
    BoundValue* base = object->findBase(property);
    if (base) {
        if (BoundValue* held = recordIn(instance, property, base)) {
            ++held->count;
            held->flags &= static_cast<uint8_t>(~BoundValue::FLAG_FRESH);
            return held;
        }
        BoundValue* top = base;
        while (top->above)
            top = top->above;
        if (top != base && (top->flags & PERSIST) && !top->owner) {
            // Continues from the value an ended effect left behind.
            top->owner = instance;
            top->next = instance->boundValues;
            instance->boundValues = top;
            // The value belongs to the new owner now, so it goes when that instance goes unless
            // PERSIST is set again.
            top->flags &= static_cast<uint8_t>(~(PERSIST | BoundValue::FLAG_FRESH));
            top->count = 2;
            return top;
        }
    }
    BoundValue* record = _takeRecord();
    record->property = property;
    record->count = 1;
    record->owner = instance;
    record->flags = BoundValue::FLAG_FRESH;
    int allocated = 0;
    objType::s_allocValue(property, &record->value, &allocated);
    record->allocated = allocated ? 1 : 0;
    record->next = instance->boundValues;
    instance->boundValues = record;
    BoundValue* anchor = nullptr;
    // The nearest older instance that holds the property becomes the anchor. If A, B and C started
    // in that order and A and C hold it, B's record lands above A and below C, so C still wins.
    for (const EffectInstance* older = instance->prev; base && older && !anchor; older = older->prev)
        anchor = recordIn(older, property, base);
    if (!anchor) {
        if (!base) {
            base = _takeRecord();
            base->property = property;
            // The first binding saves the object's current value, before any held value has been
            // written over it.
            objType::s_getValue(property, object, &base->value, &allocated);
            base->allocated = allocated ? 1 : 0;
            base->next = object->m_boundValues;
            object->m_boundValues = base;
        }
        anchor = base;
    }
    placeAbove(anchor, record);
    return record;
}

void objEffectBase::unbindValue(BoundValue* record)
{
    // Only counts down. The record stays until _applyBoundValues drops it, so a top record's last
    // value is still written once.
    if (record && record->count > 0)
        --record->count;
}

void objEffectBase::_releaseValue(BoundValue* record)
{
    // Not for base records, which are linked through the object's own list. To free a persistent
    // record, the caller clears PERSIST first.
    if (EffectInstance* owner = record->owner) {
        for (BoundValue** at = &owner->boundValues; *at; at = &(*at)->next)
            if (*at == record) {
                *at = record->next;
                break;
            }
        record->owner = nullptr;
    }
    record->next = nullptr;
    if (record->flags & PERSIST)
        return;  // stays in its stack as an orphan
    // Joins the neighbours, so removing from the middle keeps the rest of the stack in order.
    if (record->below)
        record->below->above = record->above;
    if (record->above)
        record->above->below = record->below;
    record->below = record->above = nullptr;
    _freeRecord(record);
}

// Writes one value per held property: that of the lowest locked record, or of the top if none is
// locked. With base 1.0, A 0.5 and B 0.2 on top, the property gets 0.2, or 0.5 if A is locked.
void objEffectBase::_applyBoundValues()
{
    for (BoundValue* base = m_boundValues; base;) {
        BoundValue* nextBase = base->next;
        BoundValue* top = base;
        while (top->above)
            top = top->above;
        BoundValue* effective = nullptr;
        for (BoundValue* r = base; r;) {
            BoundValue* up = r->above;
            // The base and the top are kept during this walk: the base is needed to restore the
            // property, and the top may still have to be written.
            if (r != base && r != top) {
                bool release = false;
                if (r->flags & PERSIST) {
                    // Below the top, a persistent value is covered by a newer one, so it is
                    // dropped once it is unreferenced or orphaned.
                    if (r->count == 0 || !r->owner) {
                        r->flags &= static_cast<uint8_t>(~PERSIST);
                        release = true;
                    }
                } else {
                    release = r->count == 0;
                }
                if (release) {
                    // PERSIST is already cleared at this point; otherwise the record would only
                    // lose its owner.
                    _releaseValue(r);
                    r = up;
                    continue;
                }
            }
            if (!effective && (r->flags & BoundValue::FLAG_LOCK))
                effective = r;
            r = up;
        }
        if (!effective)
            effective = top;
        objType::s_setValue(effective->property, this, &effective->value);
        // Only the base is left, so the original value has just been restored. A later binding
        // saves the property's value afresh.
        if (effective == base && !base->above) {
            // The value from before the first binding is back: the property is free.
            unlinkBase(base);
            _freeRecord(base);
        } else if (effective != base && effective->count == 0 && !(effective->flags & PERSIST)) {
            // An unreferenced record goes only after its value has been written. If it was 0.2
            // above a base of 1.0, this pass writes 0.2 and the next one 1.0.
            _releaseValue(effective);
        }
        base = nextBase;
    }
}

void objEffectBase::releaseOrphanValues()
{
    // Writes no property itself; what lies beneath the orphans shows at the next
    // _applyBoundValues.
    for (BoundValue* base = m_boundValues; base; base = base->next)
        for (BoundValue* r = base->above; r;) {
            BoundValue* up = r->above;
            if ((r->flags & PERSIST) && !r->owner) {
                r->flags &= static_cast<uint8_t>(~PERSIST);
                _releaseValue(r);
            }
            r = up;
        }
}

void objEffectBase::dropPersistentValues()
{
    // Goes further than releaseOrphanValues: records that still have an owner stay but lose
    // PERSIST, so they are freed with that owner instead of being left behind.
    for (BoundValue* base = m_boundValues; base; base = base->next)
        for (BoundValue* r = base->above; r;) {
            BoundValue* up = r->above;
            if (r->flags & PERSIST) {
                r->flags &= static_cast<uint8_t>(~PERSIST);
                if (!r->owner)
                    _releaseValue(r);
            }
            r = up;
        }
}
