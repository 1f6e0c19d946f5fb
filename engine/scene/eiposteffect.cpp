/*
 * Extends the base pass with two properties, which are written into the pass's render target
 * description each time an instance starts.
 */
#include "engine/scene/eiposteffect.h"

#include "engine/gfx/gfxsubsystem.h"
#include "engine/scene/objdrawwords.h"

namespace {

const int32_t ADD = UI_BLEND_ADD;

}  // namespace

void eiPostEffectDeclare(objType* t)
{
    t->addBool("RenderScene", OBJ_OFFSET(eiPostEffect, m_renderScene), true);
    t->addCustom("BlendMode", OBJ_OFFSET(eiPostEffect, m_blendMode), &objDrawWords::s_blendModeType, &ADD);
}

objType eiPostEffect::s_type("eiPostEffect", &eiPostEffectStep::s_type, objCreate<eiPostEffect>, eiPostEffectDeclare);

eiPostEffect::eiPostEffect() : m_renderScene(true), m_blendMode(ADD) { }

void eiPostEffect::startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked)
{
    // Has to come first: the base start frees any earlier description and allocates the one
    // changed below.
    eiPostEffectStep::startInstance(instance, target, linked);
    StepInstance* step = s_stepInstance(instance);
    if (m_renderScene)
        step->desc->flags |= GFX_TARGET_DRAW_OWNER;
    else
        step->desc->flags &= static_cast<uint8_t>(~GFX_TARGET_DRAW_OWNER);
    // The composite quad takes the blend mode.
    step->desc->quadParameter = m_blendMode;
    // The base start has already tried to add the node, so its variables are bound again now that
    // quadParameter has changed.
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
        gfx->rebindSceneNodeVariables(step->nodeId, 1);
}
