#pragma once

#include <cstdint>

#include "engine/scene/eiposteffectstep.h"

// A pass that also renders the scene under its target into the render
// target, which is then blended back with the item's blend mode.
class eiPostEffect : public eiPostEffectStep {
public:
    static objType s_type;

    eiPostEffect();

    objType* getType() const override { return &s_type; }
    void startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked) override;

private:
    friend void eiPostEffectDeclare(objType* type);

    bool m_renderScene;
    int32_t m_blendMode;
};
