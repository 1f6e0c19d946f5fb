#pragma once

#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/scene/objscene.h"

// A layer node whose object name is the group name of the layers below it.
class objSceneLayerGroup : public objScene {
public:
    static objType s_type;

    objSceneLayerGroup();

    objType* getType() const override { return &s_type; }
    gfxSceneNodeDesc* getSceneNodeDesc() override { return &m_desc; }

private:
    gfxSceneNodeDesc m_desc;
};
