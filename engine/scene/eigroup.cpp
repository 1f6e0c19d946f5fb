/*
 * Starts all children of a group in the group's effect instance and ends the group when the last
 * of them is due to end. startInstance clears the duration and calls startChildren, and each child
 * made on that path can widen the duration. updateInstance only compares the result with the
 * effect's clock.
 */
#include "engine/scene/eigroup.h"

#include <cstring>

#include "engine/scene/objeffect.h"
#include "engine/scene/objeffectbase.h"

objType eiGroup::s_type("eiGroup", &objEffectItem::s_type, objCreate<eiGroup>);

EffectItemInstance* eiGroup::allocGroupInstance(size_t size)
{
    // The size must cover the caller's whole record, with a GroupInstance at its front, because
    // the group code writes the duration through a cast.
    void* record = memAlloc(MEM_OBJECT, size);
    memset(record, 0, size);
    return static_cast<EffectItemInstance*>(record);
}

EffectItemInstance* eiGroup::allocInstanceData()
{
    return allocGroupInstance(sizeof(GroupInstance));
}

void eiGroup::startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked)
{
    objEffectItem::startInstance(instance, target, linked);
    // Reset before the children start, since they only widen the value or set it to -1; an old -1
    // would otherwise survive a restart.
    groupInstance(instance)->duration = 0.0f;
    startChildren(instance, linked);
}

void eiGroup::startChildren(EffectItemInstance* instance, EffectItemInstance* preceding)
{
    instantiateChildren(instance, preceding, instance->startTime);
}

EffectItemInstance* eiGroup::s_instantiateChild(Object* child, Object* target, EffectInstance* effect, float s,
    EffectItemInstance* preceding, bool offsetNested, float* duration, float* start)
{
    if (!child || !effect || !target || !child->getType()->isA(&objEffectItem::s_type))
        return nullptr;
    objEffectItem* item = static_cast<objEffectItem*>(child);
    EffectItemInstance* made = nullptr;
    float clock = 0.0f;
    if (child->getType()->isA(&objEffect::s_type)) {
        if (!target->getType()->isA(&objEffectBase::s_type))
            return nullptr;
        // With s at 5 and the effect at 3, an offset start gives the nested effect 2.
        const float offset = offsetNested ? s - effect->elapsed : 0.0f;
        EffectInstance* nested = static_cast<objEffect*>(child)->instantiate(
            static_cast<objEffectBase*>(target), -1, nullptr, nullptr, offset);
        if (!nested)
            return nullptr;
        objEffect::linkSubInstance(effect, nested);
        made = &nested->header;
        // A nested instance keeps its own clock, which starts now.
        clock = effect->elapsed;
    } else {
        made = item->createInstance(target, effect, s, preceding);
        if (!made)
            return nullptr;
        objEffect::insertChild(effect, made);
    }
    *duration = item->getEffectiveDuration(made);
    *start = clock + made->startTime;
    return made;
}

void eiGroup::instantiateChild(
    Object* child, EffectItemInstance* instance, EffectItemInstance* preceding, float startTime)
{
    // A child that makes no instance leaves the duration alone, so a group without usable children
    // keeps 0.
    GroupInstance* group = groupInstance(instance);
    float d = 0.0f, start = 0.0f;
    if (!s_instantiateChild(child, instance->target, instance->parent, startTime, preceding, false, &d, &start))
        return;
    if (d < 0.0f) {
        // One endless child makes the whole group endless: the test below then fails for the
        // children after it.
        group->duration = -1.0f;
    } else if (group->duration >= 0.0f) {
        // Measured from the wanted start: a child of 2 seconds starting at 3.5 in a group started
        // at 3 gives 2.5.
        const float end = d + start - startTime;
        if (end > group->duration)
            group->duration = end;
    }
}

void eiGroup::instantiateChildren(EffectItemInstance* instance, EffectItemInstance* preceding, float startTime)
{
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        instantiateChild(n->child, instance, preceding, startTime);
}

void eiGroup::updateInstance(EffectItemInstance* instance, Object* owner, float)
{
    const EffectInstance* effect = instance->parent;
    const float duration = groupInstance(instance)->duration;
    if (!effect)
        return;
    // Endless children end by themselves once the effect is ending; the
    // group has nothing left to wait for then.
    const bool done = duration < 0.0f ? effect->isEnding() : effect->elapsed >= duration + instance->startTime;
    if (done)
        _finishInstance(instance, owner);
}

// Meaningful once the children have been started; a negative result means endless.
float eiGroup::getDuration(const EffectItemInstance* instance)
{
    return reinterpret_cast<const GroupInstance*>(instance)->duration;
}
