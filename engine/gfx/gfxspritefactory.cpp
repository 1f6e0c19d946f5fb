#include "engine/gfx/gfxspritefactory.h"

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
