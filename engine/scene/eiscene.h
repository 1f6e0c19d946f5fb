#pragma once

#include "engine/scene/objeffectitem.h"

class objScene;

// Base of the effect items that own a render node while their effect plays
// (particle emitters, post effects). A scene object rebuilds their nodes
// together with its own: it calls attachToScene after its node exists and
// detachFromScene before its node goes. The instance record, the node and
// the render-variable binding belong to the subclasses.
class eiScene : public objEffectItem {
public:
    static objType s_type;

    objType* getType() const override { return &s_type; }

    // → 1 when the instance's render part is in place (also when it has none).
    virtual int attachToScene(EffectItemInstance* instance, objScene* target);
    virtual void detachFromScene(EffectItemInstance* instance);
};
