#pragma once

#include "engine/scene/objeffectitem.h"

// Runs its child items together. A group does not drive its children: it
// has each make an instance in the group's effect instance, at the start
// time the group wants, and only tracks how long they take.
class eiGroup : public objEffectItem {
public:
    static objType s_type;

    objType* getType() const override { return &s_type; }
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    EffectItemInstance* allocInstanceData() override;
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;
    float getDuration(const EffectItemInstance* instance) override;

    virtual void startChildren(EffectItemInstance* instance, EffectItemInstance* preceding);
    virtual void instantiateChildren(EffectItemInstance* instance, EffectItemInstance* preceding, float startTime);

    // Makes the instance of one child in the effect instance E, for the
    // target, wanted at the start time s on E's clock, with the preceding
    // instance handed on; a nested effect starts s - E's elapsed time from
    // now when offsetNested is set, else now. → the instance, or null for
    // children that are no effect items or refuse the target; with it its
    // effective duration and its start on E's clock.
    static EffectItemInstance* s_instantiateChild(Object* child, Object* target, EffectInstance* effect, float s,
        EffectItemInstance* preceding, bool offsetNested, float* duration, float* start);

protected:
    struct GroupInstance {
        EffectItemInstance header;
        float duration;  // from the group's start until its last child ends; -1 endless
    };
    static GroupInstance* groupInstance(EffectItemInstance* instance)
    {
        return reinterpret_cast<GroupInstance*>(instance);
    }
    // A zeroed record of that size, at least a GroupInstance.
    static EffectItemInstance* allocGroupInstance(size_t size);
    // Makes one child's instance and widens the group duration by it.
    void instantiateChild(Object* child, EffectItemInstance* instance, EffectItemInstance* preceding, float startTime);
};
