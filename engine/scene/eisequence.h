#pragma once

#include "engine/scene/objeffectitem.h"

struct ObjectNode;

// Runs its children one after the other, each starting when the one before
// it ends; waits on a child without end until that child finishes by itself.
class eiSequence : public objEffectItem {
public:
    static objType s_type;

    objType* getType() const override { return &s_type; }
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    EffectItemInstance* allocInstanceData() override;
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;
    void stopInstance(EffectItemInstance* instance, Object* owner) override;
    float getDuration(const EffectItemInstance* instance) override;

private:
    struct SequenceInstance {
        EffectItemInstance header;
        float duration;  // -1 while waiting on an endless child
        EffectItemInstance* held;  // one reference held, or null
        const ObjectNode* resumeAt;  // the child after the endless one
    };
    static SequenceInstance* sequenceInstance(EffectItemInstance* instance)
    {
        return reinterpret_cast<SequenceInstance*>(instance);
    }
    // Instantiates the children from the node on, the first wanted at a;
    // → the run's duration (-1 when it stopped at an endless child).
    float runChildren(SequenceInstance* sequence, const ObjectNode* from, float a, EffectItemInstance* preceding);
    static void dropHold(SequenceInstance* sequence);
};
