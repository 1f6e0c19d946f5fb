#pragma once

#include <cstdint>

#include "engine/gfx/gfxrenderer.h"
#include "engine/platform/subsystem.h"

class gfxImage;
class gfxRenderControl;
class gfxResource;
class gfxResourceManager;
class gfxSceneGraph;
class gfxSpriteFactory;
struct gfxSceneNodeDesc;
struct gfxSceneVariableDesc;

struct gfxRendererItem {
    gfxRenderer* renderer;  // kept after the item is freed, until reused or shut down
    gfxRenderStats stats;
    bool inUse;
};

// The engine's graphics subsystem: binds the driver, owns the graphics
// core's registries and scene graph, hands out renderers and draws them
// every frame.
class gfxSubsystem : public Subsystem {
public:
    enum { MAX_RENDERERS = 3 };

    gfxSubsystem();
    ~gfxSubsystem() override;

    // The subsystem after a successful initialise, else null.
    static gfxSubsystem* s_instance();

    gfxRenderer* createRenderer(gfxRenderControl* control);
    int destroyRenderer(gfxRenderer* renderer);
    int registerRenderThread();
    int unregisterRenderThread();
    bool isRenderThread() const;
    int getDefaultDetailLevel() const;
    static void setDefaultResolution(int width, int height);
    void onClientShutdown() { }

    int32_t addSceneNode(int32_t parent, int32_t after, gfxSceneNodeDesc* desc);
    void removeSceneNode(int32_t node);
    void setSceneNodeFlags(int32_t node, int32_t bits, int on);
    void setSceneNodeFlagWord(int32_t node, int32_t flags);
    int32_t getSceneNodeParent(int32_t node) const;
    int32_t addSceneVariable(int32_t node, gfxSceneVariableDesc* desc);
    void removeSceneVariable(int32_t variable);
    void rebindSceneNodeVariables(int32_t node, int recursive);

    int32_t acquireVertexShader(int fileId);
    int releaseVertexShader(int32_t index);
    int32_t acquirePixelShader(int fileId);
    int releasePixelShader(int32_t index);
    bool setDefaultVertexShader(const char* name);
    bool setDefaultPixelShader(const char* name);
    // → the sub-animation of a usable sprite's animation by name ("Default":
    // the first), its frame count in frameCount when given; -1 when none.
    int32_t findSpriteSubAnim(int32_t sprite, int32_t anim, const char* name, int32_t* frameCount = nullptr) const;
    // → whether point (frame pixels from its top left) lies on an opaque
    // texel of the frame; frames whose texture keeps no mask, or is not
    // uploaded yet, are hit everywhere. False without a usable frame.
    bool hitTestSpriteFrame(int32_t sprite, const float* point, int32_t anim, int32_t subAnim, int32_t frame) const;

    gfxImage* image() const { return m_image; }
    gfxResourceManager* resourceManager() const { return m_resources; }
    gfxSpriteFactory* spriteFactory() const { return m_sprites; }
    gfxSceneGraph* sceneGraph() const { return m_sceneGraph; }
    gfxResource* defaultVertexShader() const { return m_defaultVertexShader; }
    gfxResource* defaultPixelShader() const { return m_defaultPixelShader; }
    gfxRenderer* masterRenderer() const { return m_master; }
    const gfxRendererItem& rendererItem(int index) const { return m_items[index]; }

protected:
    int _initialize() override;
    int _update() override;
    int _shutdown() override;
    int _restart() override { return 0; }

private:
    int32_t acquireShader(int fileId, int type);
    bool setDefaultShader(const char* name, int type, gfxResource** slot);
    void deleteRenderer(gfxRendererItem& item);

    gfxImage* m_image;
    gfxResourceManager* m_resources;
    gfxSpriteFactory* m_sprites;
    gfxSceneGraph* m_sceneGraph;
    gfxResource* m_defaultVertexShader;
    gfxResource* m_defaultPixelShader;
    gfxRendererItem m_items[MAX_RENDERERS];
    gfxRenderer* m_master;
};
