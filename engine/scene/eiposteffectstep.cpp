/*
 * Runs a render-to-texture pass for each started instance of the item. Starting an instance
 * allocates a render target description, sizes it from a reference rectangle, adds it as a scene
 * node and then starts the child steps inside it; stopping undoes this. Nested passes sit beside
 * the outer one in the parent's child list and are tied to it only by their source pointer. They
 * also read the outer pass's target rectangle in place, so an outer pass has to be started before
 * them and must cut those ties before it frees its description.
 */
#include "engine/scene/eiposteffectstep.h"

#include <cstring>

#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/memorymanager.h"
#include "engine/scene/eiinstance.h"
#include "engine/scene/objeffect.h"
#include "engine/scene/objscene.h"
// Steps size themselves after widgets; the scene and interface libraries are linked together.
#include "engine/scene/objdrawwords.h"

namespace {

const float OPAQUE_BLACK[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const int32_t RGBA = UI_TEXFORMAT_RGBA;

// Accepts null, so callers can pass a linked instance without testing it first.
bool isStep(const EffectItemInstance* instance)
{
    return instance && instance->item && instance->item->getType()->isA(&eiPostEffectStep::s_type);
}

objScene* sceneOf(Object* target)
{
    return target && target->getType()->isA(&objScene::s_type) ? static_cast<objScene*>(target) : nullptr;
}

// The outermost widget above the target that has a size of its own.
const float* ancestorReference(const Object* target)
{
    // The walk does not stop at the first match: each later one is further up and replaces it. The
    // target itself is not considered, and null means that no ancestor qualifies.
    const float* found = nullptr;
    for (const Object* a = target ? target->getParent() : nullptr; a; a = a->getParent()) {
        if (!a->getType()->isA(&objScene::s_type))
            continue;
        const objScene* w = static_cast<const objScene*>(a);
        if (w->widgetBounds() && w->givesReferenceSize())
            found = w->widgetBounds();
    }
    return found;
}

}  // namespace

void eiPostEffectStepDeclare(objType* t)
{
    using S = eiPostEffectStep;
    t->addFile("VertexShader", OBJ_FILEPATH, OBJ_OFFSET(S, m_vertexShaderFile), "Vertex Shader Files (*.vs)");
    t->addFile("PixelShader", OBJ_FILEPATH, OBJ_OFFSET(S, m_pixelShaderFile), "Pixel Shader Files (*.ps)");
    t->setGroup("RenderTarget");
    t->addCustom("TexFormat", OBJ_OFFSET(S, m_texFormat), &objDrawWords::s_texFormatType, &RGBA);
    t->addBool("AbsoluteWidth", OBJ_OFFSET(S, m_absoluteWidth), false);
    t->addFloat("Width", OBJ_OFFSET(S, m_width), 1.0f);
    t->addBool("AbsoluteHeight", OBJ_OFFSET(S, m_absoluteHeight), false);
    t->addFloat("Height", OBJ_OFFSET(S, m_height), 1.0f);
    t->addBool("ClearColor", OBJ_OFFSET(S, m_clearColour), true);
    t->addArray("ClearColorValue", OBJ_FLOAT, OBJ_OFFSET(S, m_clearColourValue), 4, OPAQUE_BLACK);
    // Registered as 1 while a new item holds 0: a file that leaves them out clears neither.
    t->addBool("ClearDepth", OBJ_OFFSET(S, m_clearDepth), true);
    t->addFloat("ClearDepthValue", OBJ_OFFSET(S, m_clearDepthValue), 1.0f);
    t->addBool("ClearStencil", OBJ_OFFSET(S, m_clearStencil), true);
    t->addFloat("ClearStencilValue", OBJ_OFFSET(S, m_clearStencilValue), 0.0f);
    t->setGroup(nullptr);
}

objType eiPostEffectStep::s_type(
    "eiPostEffectStep", &eiScene::s_type, objCreate<eiPostEffectStep>, eiPostEffectStepDeclare);

eiPostEffectStep::eiPostEffectStep()
    : m_vertexShaderFile(-1),
      m_pixelShaderFile(-1),
      m_texFormat(RGBA),
      m_absoluteWidth(false),
      m_width(1.0f),
      m_absoluteHeight(false),
      m_height(1.0f),
      m_clearColour(true),
      m_clearColourValue {0.0f, 0.0f, 0.0f, 1.0f},
      m_clearDepth(false),
      m_clearDepthValue(1.0f),
      m_clearStencil(false),
      m_clearStencilValue(0.0f),
      m_vertexShader(-1),
      m_pixelShader(-1)
{
}

// The item's own shader references go with the item, as the instances' do with them.
eiPostEffectStep::~eiPostEffectStep()
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    if (gfx && m_vertexShader != -1)
        gfx->releaseVertexShader(m_vertexShader);
    if (gfx && m_pixelShader != -1)
        gfx->releasePixelShader(m_pixelShader);
}

// The tests for -1 keep this to one reference per shader however often it is called. These
// references belong to the item; each instance acquires its own in startInstance.
void eiPostEffectStep::_loadAssets()
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    if (!gfx)
        return;
    if (m_vertexShaderFile != -1 && m_vertexShader == -1)
        m_vertexShader = gfx->acquireVertexShader(m_vertexShaderFile);
    if (m_pixelShaderFile != -1 && m_pixelShader == -1)
        m_pixelShader = gfx->acquirePixelShader(m_pixelShaderFile);
}

EffectItemInstance* eiPostEffectStep::allocInstanceData()
{
    return eiAllocInstance<StepInstance>();
}

// Visits just the passes directly inside this one; deeper levels are reached when the callback
// calls a method that loops again. The callback must leave c in the list, since c->next is read
// after it returns.
template <class F> void eiPostEffectStep::forEachNested(EffectItemInstance* instance, F f)
{
    if (!instance->parent)
        return;
    for (EffectItemInstance* c = instance->parent->children; c; c = c->next)
        if (c != instance && isStep(c) && s_stepInstance(c)->source == instance)
            f(c);
}

// A relative side is a factor of the reference and an absolute one is taken as it stands: with an
// 800 by 600 reference, a relative width of 0.5 gives 400 and an absolute width of 256 gives 256.
// Without a reference both sides are just the properties' values.
void eiPostEffectStep::size(StepInstance* step)
{
    gfxRenderTargetDesc* desc = step->desc;
    float width = 1.0f, height = 1.0f;
    const float* reference = desc->viewportRect;
    if (!reference)
        reference = ancestorReference(step->header.target);
    if (reference) {
        if (!m_absoluteWidth)
            width = reference[2] - reference[0];
        if (!m_absoluteHeight)
            height = reference[3] - reference[1];
    }
    width *= m_width;
    height *= m_height;
    desc->targetRect[0] = desc->targetRect[1] = 0.0f;
    desc->targetRect[2] = width;
    desc->targetRect[3] = height;
    // updateInstance compares against this copy to notice a change of the reference.
    if (reference)
        memcpy(step->referenceCopy, reference, sizeof(step->referenceCopy));
    // The new rectangle alone is not enough; the flag marks the target to be made again at that
    // size.
    desc->flags |= GFX_TARGET_RECREATE;
}

void eiPostEffectStep::startInstance(EffectItemInstance* instance, Object* target, EffectItemInstance* linked)
{
    StepInstance* step = s_stepInstance(instance);
    // A looping restart builds a fresh pass: the last one goes first.
    if (step->desc)
        tearDown(instance);
    eiScene::startInstance(instance, target, linked);
    step->source = nullptr;

    gfxRenderTargetDesc* desc =
        static_cast<gfxRenderTargetDesc*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(gfxRenderTargetDesc)));
    // The flags are only added to below and viewportRect may stay unset, so both rely on starting
    // from zero.
    memset(desc, 0, sizeof(*desc));
    step->desc = desc;
    desc->type = GFX_NODE_RENDER_TARGET;
    desc->name = getName();
    desc->format = m_texFormat;
    desc->vertexShader.resource = desc->pixelShader.resource = -1;
    desc->texture = -1;
    // The description points at the item's own array, so the item must outlive the pass.
    desc->clearColour = m_clearColourValue;
    desc->clearDepth = m_clearDepthValue;
    // Copies the bytes of the float as they are, without converting the value.
    memcpy(&desc->clearStencil, &m_clearStencilValue, sizeof(desc->clearStencil));
    if (m_clearColour)
        desc->flags |= GFX_TARGET_CLEAR_COLOUR;
    if (m_clearDepth)
        desc->flags |= GFX_TARGET_CLEAR_DEPTH;
    if (m_clearStencil)
        desc->flags |= GFX_TARGET_CLEAR_STENCIL;

    // A nested pass points at the outer pass's targetRect itself, so a later resize of the outer
    // one is seen here. The linked step must have its description by now.
    if (isStep(linked)) {
        step->source = linked;
        desc->viewportRect = s_stepInstance(linked)->desc->targetRect;
    } else if (const objScene* scene = sceneOf(target); scene && scene->widgetBounds()) {
        desc->viewportRect = scene->widgetBounds();
    }
    // Comes after viewportRect is chosen, which it reads, and before the node is added, so that
    // the node starts with a valid size.
    size(step);

    // These references are the instance's own and are returned in tearDown, so a running pass does
    // not depend on those the item holds.
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance()) {
        if (m_vertexShaderFile != -1)
            desc->vertexShader.resource = gfx->acquireVertexShader(m_vertexShaderFile);
        if (m_pixelShaderFile != -1)
            desc->pixelShader.resource = gfx->acquirePixelShader(m_pixelShaderFile);
    }
    // Done before the children are created, because a nested pass uses this instance's nodeId as
    // its parent node.
    attachToScene(instance, sceneOf(target));

    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        Object* c = n->child;
        // Without a parent there is no list to put a nested instance in, and forEachNested could
        // not find it again.
        if (!c || !c->getType()->isA(&s_type) || !instance->parent)
            continue;
        EffectItemInstance* nested =
            static_cast<eiPostEffectStep*>(c)->createInstance(target, instance->parent, instance->startTime, instance);
        if (nested)
            objEffect::insertChild(instance->parent, nested);
    }
}

void eiPostEffectStep::updateInstance(EffectItemInstance* instance, Object*, float)
{
    StepInstance* step = s_stepInstance(instance);
    // viewportRect is null when the size came from an ancestor widget or from no reference; such a
    // pass keeps the size it got at the start.
    const float* reference = step->desc ? step->desc->viewportRect : nullptr;
    // Both sides follow the reference unless both are absolute.
    if (!reference || (m_absoluteWidth && m_absoluteHeight))
        return;
    // Compares the values, not the pointer, since the rectangle is changed in place. size
    // refreshes the copy, so one change leads to one resize.
    if (memcmp(reference, step->referenceCopy, sizeof(step->referenceCopy)) != 0)
        size(step);
}

int eiPostEffectStep::attachToScene(EffectItemInstance* instance, objScene* target)
{
    // Lets the method be called again on an attached pass without leaving a second node behind.
    detachFromScene(instance);
    StepInstance* step = s_stepInstance(instance);
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    if (!gfx || !step->desc)
        return 0;
    int32_t parent = -1;
    // A nested pass hangs under the node of its outer pass, not under the target's. If the outer
    // one is not attached its nodeId is -1 and this pass stays out too.
    if (step->source)
        parent = s_stepInstance(step->source)->nodeId;
    else if (target)
        parent = target->getSceneNode();
    // Without a parent node a pass would land at the top of the scene graph.
    if (parent == -1)
        return 0;
    step->nodeId = gfx->addSceneNode(parent, -1, step->desc);
    if (step->nodeId == -1)
        return 0;
    const int result = eiScene::attachToScene(instance, target);
    // Passes inside this one follow it when its node is made again.
    forEachNested(instance, [&](EffectItemInstance* nested) {
        static_cast<eiPostEffectStep*>(nested->item)->attachToScene(nested, target);
    });
    return result;
}

void eiPostEffectStep::detachFromScene(EffectItemInstance* instance)
{
    StepInstance* step = s_stepInstance(instance);
    // Works from the inside out: the nested nodes go before the node they hang under. With nodeId
    // at -1 the nested passes are left alone.
    if (step->nodeId != -1)
        forEachNested(instance,
            [](EffectItemInstance* nested) { static_cast<eiPostEffectStep*>(nested->item)->detachFromScene(nested); });
    eiScene::detachFromScene(instance);
    if (step->nodeId != -1)
        if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
            gfx->removeSceneNode(step->nodeId);
    // Reset even when there is no subsystem, so that the old id is not used again.
    step->nodeId = -1;
}

// Needs a description; both callers test for it. The detach must come first, because it finds the
// nested passes through the source pointers that are cleared next.
void eiPostEffectStep::tearDown(EffectItemInstance* instance)
{
    StepInstance* step = s_stepInstance(instance);
    detachFromScene(instance);
    // Passes inside this one must not read its rectangle once it is gone.
    forEachNested(instance, [](EffectItemInstance* nested) {
        StepInstance* inner = s_stepInstance(nested);
        inner->source = nullptr;
        if (inner->desc)
            inner->desc->viewportRect = nullptr;
    });
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance()) {
        if (step->desc->vertexShader.resource != -1)
            gfx->releaseVertexShader(step->desc->vertexShader.resource);
        if (step->desc->pixelShader.resource != -1)
            gfx->releasePixelShader(step->desc->pixelShader.resource);
    }
    // Last, since the node and the nested passes have let go of the description by now and its
    // shader ids have been read. The null marks the instance as not started.
    memFree(MEM_GFX3D_SUBSYSTEM, step->desc);
    step->desc = nullptr;
}

void eiPostEffectStep::stopInstance(EffectItemInstance* instance, Object* owner)
{
    // An instance that never started, or was already torn down, has no description and goes
    // straight to the base class.
    if (s_stepInstance(instance)->desc)
        tearDown(instance);
    eiScene::stopInstance(instance, owner);
}
