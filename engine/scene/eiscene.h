#pragma once

#include <cstdint>

#include "engine/scene/objeffectitem.h"

class objScene;

// The head of every instance of a scene item; subclasses append their own state.
struct eiSceneInstance {
    EffectItemInstance header;
    int32_t nodeId;  // -1 none
    int32_t variableCount;
    int32_t* variableIds;  // owned; null when there are none
};

// Base of the effect items that own a render node while their effect plays
// (particle emitters, post effects). A scene object rebuilds their nodes
// together with its own: it calls attachToScene after its node exists and
// detachFromScene before its node goes. Subclasses make the node and then
// call this base's attach, which publishes the render variables of the item
// and of the target to the node; their detach calls the base's first.
class eiScene : public objEffectItem {
public:
    static objType s_type;

    objType* getType() const override { return &s_type; }
    EffectItemInstance* allocInstanceData() override;
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;

    // → 1 when the instance's render part is in place (also when it has none).
    virtual int attachToScene(EffectItemInstance* instance, objScene* target);
    virtual void detachFromScene(EffectItemInstance* instance);

    static eiSceneInstance* s_sceneInstance(EffectItemInstance* instance)
    {
        return reinterpret_cast<eiSceneInstance*>(instance);
    }
};
