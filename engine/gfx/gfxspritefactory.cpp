#include "engine/gfx/gfxspritefactory.h"

#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxsubsystem.h"

gfxSprite* gfxSpriteFactory::create(const char* name, FactoryParams* parameters)
{
    (void)name;
    (void)parameters;
    return memNew(MEM_GFX3D_SUBSYSTEM, gfxSprite)();
}

int gfxSpriteFactory::load(gfxSprite* sprite, const char* name, FactoryParams* parameters)
{
    (void)parameters;
    if (sprite->load(name))
        return 1;
    logError("Failed to load asset: '^B%s^^'\f", name);
    return 0;
}

// A loader thread waits for the render thread's uploads before it takes the
// lock: the render thread, wanting a sprite meanwhile, would otherwise wait
// for the loader in turn, and both stood still until the wait gave up.
void gfxSpriteFactory::beforeAcquire()
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    if (gfx && gfx->resourceManager())
        gfx->resourceManager()->waitForUploads();
}
