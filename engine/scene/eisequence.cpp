/*
 * Chains child instances by start time. runChildren instantiates the children in one go, each
 * wanted at the end of the one before, and stops at a child with a negative duration.
 * updateInstance then either waits for that child's ended flag and runs the rest from resumeAt, or
 * finishes once the summed duration has passed. The counted reference in held keeps the last child
 * alive across a wait or between loop passes, and stopInstance drops it.
 */
#include "engine/scene/eisequence.h"

#include <cstring>

#include "engine/scene/eigroup.h"
#include "engine/scene/objeffect.h"

objType eiSequence::s_type("eiSequence", &objEffectItem::s_type, objCreate<eiSequence>);

EffectItemInstance* eiSequence::allocInstanceData()
{
    SequenceInstance* instance = static_cast<SequenceInstance*>(memAlloc(MEM_OBJECT, sizeof(SequenceInstance)));
    memset(instance, 0, sizeof(SequenceInstance));
    return &instance->header;
}

void eiSequence::dropHold(SequenceInstance* sequence)
{
    // The field is cleared before the release, so nothing reached from releaseInstance can find
    // the same reference and release it again.
    EffectItemInstance* held = sequence->held;
    sequence->held = nullptr;
    if (held)
        held->item->releaseInstance(held, held->target);
}

float eiSequence::runChildren(
    SequenceInstance* sequence, const ObjectNode* from, float a, EffectItemInstance* preceding)
{
    EffectItemInstance* const instance = &sequence->header;
    float duration = 0.0f;
    EffectItemInstance* handOn = sequence->held ? sequence->held : preceding;
    for (const ObjectNode* n = from; n; n = n->next) {
        float d = 0.0f, start = 0.0f;
        EffectItemInstance* made =
            eiGroup::s_instantiateChild(n->child, instance->target, instance->parent, a, handOn, true, &d, &start);
        if (!made)
            continue;
        // The held instance is let go only after a child has been made with it as predecessor; a
        // child that yields no instance leaves it for the next one.
        if (handOn == sequence->held)
            dropHold(sequence);
        handOn = made;
        if (d < 0.0f) {
            duration = -1.0f;
            sequence->resumeAt = n->next;
            break;
        }
        // The gap before a child's actual start counts too: wanted at 10, started at 10.5 and
        // lasting 2, it adds 2.5 and the next child is wanted at 12.5.
        duration += d + (start - a);
        a = start + d;
    }
    const bool loopOn = m_loop && !(instance->parent && instance->parent->isEnding());
    // Held across the wait, or across passes so the next pass hands it on.
    if ((duration < 0.0f || loopOn) && handOn && handOn != sequence->held) {
        dropHold(sequence);
        ++handOn->references;
        sequence->held = handOn;
    }
    return duration;
}

void eiSequence::startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked)
{
    SequenceInstance* sequence = sequenceInstance(instance);
    const bool restarting = instance->restarting != 0;
    objEffectItem::startInstance(instance, target, linked);
    // On a restart, the instance held from the previous pass must survive, because runChildren
    // hands it to the first child.
    if (!restarting)
        sequence->held = nullptr;
    sequence->resumeAt = nullptr;
    sequence->duration = runChildren(sequence, firstChildNode(), instance->startTime, linked);
}

void eiSequence::updateInstance(EffectItemInstance* instance, Object* owner, float)
{
    SequenceInstance* sequence = sequenceInstance(instance);
    const EffectInstance* effect = instance->parent;
    if (!effect)
        return;
    if (sequence->duration < 0.0f) {
        EffectItemInstance* held = sequence->held;
        if (!held || !held->ended)
            return;
        // Taken out of the sequence first, so runChildren neither hands it on nor drops it; the
        // reference is released here after the run.
        sequence->held = nullptr;
        const float run = runChildren(sequence, sequence->resumeAt, effect->elapsed, nullptr);
        held->item->releaseInstance(held, held->target);
        // A second endless child keeps the sequence waiting.
        sequence->duration = run < 0.0f ? -1.0f : run + (effect->elapsed - instance->startTime);
        return;
    }
    if (effect->elapsed >= sequence->duration + instance->startTime)
        _finishInstance(instance, owner);
}

void eiSequence::stopInstance(EffectItemInstance* instance, Object* owner)
{
    dropHold(sequenceInstance(instance));
    objEffectItem::stopInstance(instance, owner);
}

float eiSequence::getDuration(const EffectItemInstance* instance)
{
    return reinterpret_cast<const SequenceInstance*>(instance)->duration;
}
