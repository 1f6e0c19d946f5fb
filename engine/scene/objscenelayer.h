#pragma once

#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/scene/objscene.h"

// A named render layer: scene objects whose "SceneLayer" names it put their
// nodes under its node. Its node registers it in the nearest owner's table.
class objSceneLayer : public objScene {
public:
    static objType s_type;

    objSceneLayer();
    ~objSceneLayer() override;

    objType* getType() const override { return &s_type; }
    gfxSceneNodeDesc* getSceneNodeDesc() override { return &m_desc; }
    int addToSceneGraph(int32_t after) override;
    void applySceneNodeFlags() override;
    void removeFromSceneGraph() override;
    virtual int addObject(Object* child, Object* after);

    bool sort() const { return m_sort; }
    bool global() const { return m_global; }
    const objSceneLayerRoot* table() const { return m_table; }
    // The table is going away.
    void _forgetTable() { m_table = nullptr; }

private:
    friend void objSceneLayerDeclare(objType* type);

    bool m_sort;
    bool m_global;
    gfxSceneNodeDesc m_desc;
    objSceneLayerRoot* m_table;  // the table that took the layer
};
