#pragma once

#include <cstdint>

#include "engine/gfx/gfxscenegraph.h"
#include "engine/scene/objeffectbase.h"

// A named value published to the render node of the scene object it hangs
// under; it follows its parent: registered while that parent is a scene
// object with a render node, dropped otherwise.
class objVariable : public objEffectBase {
public:
    static objType s_type;

    objVariable();
    // The scene graph keeps the record's address: drop it first.
    ~objVariable() override;
    objType* getType() const override { return &s_type; }
    void parentChanged() override;

    // → 1 when registered with the node; -1 or a refusal answers 0.
    int addToSceneNode(int32_t node);
    // → 1 when a registration was dropped.
    int removeFromSceneNode();
    virtual void fillVariable();

    int32_t variableId() const { return m_variableId; }
    const gfxSceneVariableDesc& record() const { return m_record; }

protected:
    gfxSceneVariableDesc m_record;
    int32_t m_variableId;
};

// A float variable: kind 2, one value, "Data".
class objVarFloat : public objVariable {
public:
    static objType s_type;

    objType* getType() const override { return &s_type; }
    void fillVariable() override;

    float m_data = 0.0f;
};
