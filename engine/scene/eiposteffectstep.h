#pragma once

#include <cstdint>

#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/scene/eiscene.h"

// One shader pass into an off-screen render target: while its effect plays a
// render-target node sized after a reference rectangle (the target widget's
// bounds, the enclosing step's target, or the outermost sized widget above
// the target) hangs in the scene graph. Steps written inside a step render
// inside it. Drivers without render targets draw the node's subtree
// straight into the enclosing pass.
class eiPostEffectStep : public eiScene {
public:
    static objType s_type;

    eiPostEffectStep();
    ~eiPostEffectStep() override;

    objType* getType() const override { return &s_type; }
    void updateInstance(EffectItemInstance* instance, Object* owner, float dt) override;
    void _loadAssets() override;
    EffectItemInstance* allocInstanceData() override;
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;
    void stopInstance(EffectItemInstance* instance, Object* owner) override;
    // A pass lasts as long as its effect.
    float getDuration(const EffectItemInstance*) override { return 0.0f; }
    int attachToScene(EffectItemInstance* instance, objScene* target) override;
    void detachFromScene(EffectItemInstance* instance) override;

    struct StepInstance : eiSceneInstance {
        gfxRenderTargetDesc* desc;  // owned
        EffectItemInstance* source;  // the enclosing step's instance, not counted
        float referenceCopy[4];  // the reference as last sized from
    };
    static StepInstance* s_stepInstance(EffectItemInstance* instance)
    {
        return reinterpret_cast<StepInstance*>(instance);
    }

protected:
    friend void eiPostEffectStepDeclare(objType* type);

    void size(StepInstance* step);
    // Calls f(child) for every instance of the same effect that renders inside this one.
    template <class F> void forEachNested(EffectItemInstance* instance, F f);
    void tearDown(EffectItemInstance* instance);

    int32_t m_vertexShaderFile;
    int32_t m_pixelShaderFile;
    int32_t m_texFormat;
    bool m_absoluteWidth;
    float m_width;
    bool m_absoluteHeight;
    float m_height;
    bool m_clearColour;
    float m_clearColourValue[4];
    bool m_clearDepth;
    float m_clearDepthValue;
    bool m_clearStencil;
    float m_clearStencilValue;

    int32_t m_vertexShader;
    int32_t m_pixelShader;
};
