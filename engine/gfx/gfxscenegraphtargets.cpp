// Render-target textures: made when a target node is added, made again
// when its owner asks (a new size), and cleared once after each making.
#include <cstdio>

#include "engine/gfx/gfxrenderer.h"
#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/gfx/gfxtexture.h"

namespace {

gfxResourceManager* resources()
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    return gfx ? gfx->resourceManager() : nullptr;
}

int32_t roundHalfAway(float v)
{
    return static_cast<int32_t>(v >= 0.0f ? v + 0.5f : v - 0.5f);
}

}  // namespace

void gfxSceneGraph::releaseRenderTexture(gfxRenderTargetDesc* target)
{
    if (gfxResourceManager* manager = resources())
        manager->release(target->texture);
    target->texture = -1;
    target->textureObject = nullptr;
}

void gfxSceneGraph::_createRenderTexture(gfxSceneNode* node)
{
    gfxRenderTargetDesc* target = static_cast<gfxRenderTargetDesc*>(node->desc);
    const float* viewport = target->viewportRect;
    gfxResourceManager* manager = resources();
    if (!manager || !viewport || viewport[2] < viewport[0] || viewport[3] < viewport[1]) {
        target->flags &= static_cast<uint8_t>(~GFX_TARGET_RECREATE);
        return;
    }
    float* rect = target->targetRect;
    if (rect[2] - rect[0] < 0.5f) {
        rect[0] = 0.0f;
        rect[2] = 1.0f;
    }
    if (rect[3] - rect[1] < 0.5f) {
        rect[1] = 0.0f;
        rect[3] = 1.0f;
    }
    // Textures are shared by name; each target keeps its own, so that two
    // passes of one effect (or a resized one beside its old size) never
    // draw into one texture. Samplers find targets by the description's name.
    char name[gfxResourceManager::NAME_SIZE];
    std::snprintf(name, sizeof(name), "%s#target%d", target->name ? target->name : "", node->id);
    target->texture = manager->acquireRenderTexture(
        name, 3, target->format, roundHalfAway(rect[2] - rect[0]), roundHalfAway(rect[3] - rect[1]), 3);
    target->textureObject = static_cast<gfxTexture*>(manager->getResource(target->texture));
    if (target->texture != -1 && target->textureObject)
        target->flags |= GFX_TARGET_CLEAR_ONCE;
    target->flags &= static_cast<uint8_t>(~GFX_TARGET_RECREATE);
}

void gfxSceneGraph::prepareTarget(gfxSceneNode* node)
{
    gfxRenderTargetDesc* target = static_cast<gfxRenderTargetDesc*>(node->desc);
    if (target->flags & GFX_TARGET_RECREATE) {
        releaseRenderTexture(target);
        _createRenderTexture(node);
    }
    if ((target->flags & GFX_TARGET_CLEAR_ONCE) && target->textureObject && m_renderer) {
        target->flags &= static_cast<uint8_t>(~GFX_TARGET_CLEAR_ONCE);
        m_renderer->beginRenderTarget(target->textureObject, target->viewportRect, 1, target->clearColour, 1,
            target->clearDepth, 1, target->clearStencil);
    }
}
