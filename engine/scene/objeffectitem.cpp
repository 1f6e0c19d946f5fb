/*
 * Gives effect items their default life cycle. createInstance allocates a record, fills its head
 * and calls startInstance, which settles the start time; _finishInstance restarts a looping
 * instance or marks it ended, and releaseInstance stops and frees it with the last reference.
 * State of a play lives in the record and not in the item, and derived items add behaviour by
 * overriding the empty hooks.
 */
#include "engine/scene/objeffectitem.h"

#include <cstring>

#include "engine/platform/random.h"
#include "engine/scene/objeffect.h"
#include "engine/scene/objeffectbase.h"

namespace {

const float ZERO_START[2] = {0.0f, 0.0f};
// 2^-32: a 32-bit random number to a unit fraction.
const float UNIT_FRACTION = 2.3283064e-10f;

}  // namespace

void objEffectItemDeclare(objType* t)
{
    t->setFlags(objType::NOT_CREATABLE);
    t->addArray("StartTime", OBJ_FLOAT, OBJ_OFFSET(objEffectItem, m_startTime), 2, ZERO_START);
    t->addBool("Loop", OBJ_OFFSET(objEffectItem, m_loop), false);
    t->addInt("DetailMin", OBJ_OFFSET(objEffectItem, m_detailMin), 0);
    t->addInt("DetailMax", OBJ_OFFSET(objEffectItem, m_detailMax), 5);
}

objType objEffectItem::s_type("objEffectItem", &Object::s_type, objCreate<objEffectItem>, objEffectItemDeclare);

objEffectItem::objEffectItem()
    : m_startTime {0.0f, 0.0f}, m_loop(false), m_detailMin(0), m_detailMax(5), m_effDetailMin(0), m_effDetailMax(5)
{
}

// Narrows the item's own detail range to its parent's effective one: 1 to 5 under a parent with 2
// to 4 becomes 2 to 4. The parent's result is read here, so the parent must have been through
// _postLoad first. Ranges that do not overlap leave the minimum above the maximum, and no level
// then passes the range test in isDetailEnabled.
void objEffectItem::_postLoad(GVFileIter*)
{
    const Object* parent = getParent();
    if (parent && parent->getType()->isA(&objEffectItem::s_type)) {
        const objEffectItem* p = static_cast<const objEffectItem*>(parent);
        m_effDetailMin = m_detailMin > p->m_effDetailMin ? m_detailMin : p->m_effDetailMin;
        m_effDetailMax = m_detailMax < p->m_effDetailMax ? m_detailMax : p->m_effDetailMax;
    } else {
        m_effDetailMin = m_detailMin;
        m_effDetailMax = m_detailMax;
    }
    // Comes last, so an override can already read the effective detail range.
    _loadAssets();
}

EffectItemInstance* objEffectItem::createInstance(
    Object* target, EffectInstance* parent, float startOffset, EffectItemInstance* linked)
{
    // A null target is offered as a null type, which leaves it to the override whether the item
    // can run without one.
    if (supportsTarget(target ? target->getType() : nullptr) != 1)
        return nullptr;
    EffectItemInstance* instance = allocInstanceData();
    instance->item = this;
    instance->target = target;
    instance->parent = parent;
    // startInstance adds the random delay to this offset, so the head must be filled before that
    // call.
    instance->startTime = startOffset;
    instance->references = 1;
    instance->started = instance->ended = instance->restarting = 0;
    instance->next = nullptr;
    startInstance(instance, target, linked);
    return instance;
}

void objEffectItem::updateInstance(EffectItemInstance*, Object*, float) { }

void objEffectItem::attachToParent(EffectItemInstance*, EffectItemInstance*) { }

int objEffectItem::supportsTarget(const objType*)
{
    return 1;
}

void objEffectItem::_loadAssets() { }

EffectItemInstance* objEffectItem::allocInstanceData()
{
    EffectItemInstance* instance = static_cast<EffectItemInstance*>(memAlloc(MEM_OBJECT, sizeof(EffectItemInstance)));
    memset(instance, 0, sizeof(EffectItemInstance));
    return instance;
}

void objEffectItem::bindTarget(EffectItemInstance*, Object*) { }

void objEffectItem::unbindTarget(EffectItemInstance*, Object*) { }

// On a first start, a draw from the item's range is added to the offset already in startTime:
// offset 2 with a range of 0.5 to 1.5 starts between 2.5 and 3.5. On a restart the old start time
// is replaced and no delay is drawn.
void objEffectItem::startInstance(EffectItemInstance* instance, Object*, EffectItemInstance* linked)
{
    if (instance->restarting) {
        // A restarted child begins at once, at the parent's present time.
        if (getType()->isA(&objEffect::s_type))
            instance->startTime = 0.0f;
        else
            instance->startTime = instance->parent ? instance->parent->elapsed : 0.0f;
    } else {
        instance->startTime += s_randomRange(m_startTime);
    }
    instance->started = 0;
    instance->ended = 0;
    // A loop restart passes null here, so the instance is not attached a second time.
    if (linked)
        attachToParent(instance, linked);
}

RandomState* objEffectItem::s_random()
{
    static RandomState state;
    return &state;
}

float objEffectItem::s_randomRange(const float* range)
{
    const float lo = range[0] < range[1] ? range[0] : range[1];
    const float hi = range[0] < range[1] ? range[1] : range[0];
    // The negated test also holds when the difference is NaN, so such a range returns without a
    // draw.
    if (!(hi - lo > 0.0f))
        return lo;
    return lo + (hi - lo) * (static_cast<float>(randomNext(s_random())) * UNIT_FRACTION);
}

uint32_t objEffectItem::s_randomRange(const uint32_t* range)
{
    const uint32_t lo = range[0] < range[1] ? range[0] : range[1];
    const uint32_t hi = range[0] < range[1] ? range[1] : range[0];
    if (lo == hi)
        return lo;
    // Both ends can be drawn: {2, 5} has a span of 4, and a random number of 10 gives 2 + 10 % 4 =
    // 4. For 0 to 0xFFFFFFFF the sum wraps to 0.
    const uint32_t span = hi - lo + 1u;
    const uint32_t r = randomNext(s_random());
    // The full 32-bit range has no modulus that fits: every number is in it.
    return lo + (span ? r % span : r);
}

void objEffectItem::stopInstance(EffectItemInstance* instance, Object* owner)
{
    // The hook needs the record, so it runs before the memory is freed. The started flag is not
    // tested, so an override must cope with an instance that was never bound.
    unbindTarget(instance, owner);
    memFree(MEM_OBJECT, instance);
}

float objEffectItem::getDuration(const EffectItemInstance*)
{
    return 0.0f;
}

void objEffectItem::releaseInstance(EffectItemInstance* instance, Object* object)
{
    if (!instance)
        return;
    if (--instance->references <= 0)
        stopInstance(instance, object);
}

namespace {

// An ending parent switches looping off, so that looping children can finish too; an instance
// without a parent keeps looping.
bool parentEnding(const EffectItemInstance* instance)
{
    return instance->parent && instance->parent->isEnding();
}

}  // namespace

float objEffectItem::getEffectiveDuration(EffectItemInstance* instance)
{
    if (m_loop && !parentEnding(instance))
        return -1.0f;
    return getDuration(instance);
}

void objEffectItem::_finishInstance(EffectItemInstance* instance, Object* object)
{
    if (m_loop && !parentEnding(instance)) {
        // Raised only around this call, because startInstance reads it to tell a restart from a
        // first start.
        instance->restarting = 1;
        startInstance(instance, object, nullptr);
        instance->restarting = 0;
    } else {
        instance->ended = 1;
    }
}

int objEffectItem::isDetailEnabled(Object* object) const
{
    if (!object || !object->getType()->isA(&objEffectBase::s_type))
        return 0;
    enClient* client = static_cast<objEffectBase*>(object)->getClient();
    if (!client)
        return 0;
    int32_t level = 0;
    // With no level to compare, the item is enabled whatever its range is.
    if (!s_detailQuery || !s_detailQuery(client, &level))
        return 1;
    // Both bounds are included: a range of 2 to 4 accepts 2 and 4 and refuses 5.
    return level >= m_effDetailMin && level <= m_effDetailMax ? 1 : 0;
}

void objEffectItem::s_copyBoundValue(BoundValue* record, const BoundValue* other)
{
    // Properties are compared by address, so both records must refer to the same descriptor; two
    // null properties do not count as a match.
    if (!record || !other || record->property != other->property || !record->property ||
        record->property->code != OBJ_FLOAT)
        return;
    const objProperty* p = record->property;
    // Array values sit behind a pointer. The floats are copied and not the pointer, so each record
    // keeps its own storage.
    if (p->count > 1) {
        if (record->value.ptr && other->value.ptr)
            memcpy(record->value.ptr, other->value.ptr, sizeof(float) * static_cast<size_t>(p->count));
    } else {
        record->value.f = other->value.f;
    }
}
