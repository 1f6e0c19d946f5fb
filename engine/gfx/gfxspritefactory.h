#pragma once

#include "engine/common/factory.h"
#include "engine/gfx/gfxsprite.h"

// Sprites and fonts shared by name; a handle is the asset's node index.
class gfxSpriteFactory : public Factory<gfxSprite, MEM_GFX3D_SUBSYSTEM> {
public:
    enum { BUCKETS = 509, NODES = 512 };

    gfxSpriteFactory() : Factory("gfxSpriteFactory") { }

    // Creates all 512 sprite objects up front; → non-zero on success.
    int initialize() { return Factory::initialize(BUCKETS, NODES, FLAG_PRECREATE); }
    // The sprite factory always wants its per-frame collection.
    int isCollectionDue() const { return 1; }

protected:
    gfxSprite* create(const char* name, FactoryParams* parameters) override;
    void beforeAcquire() override;
    int load(gfxSprite* sprite, const char* name, FactoryParams* parameters) override;
    void unload(gfxSprite* sprite) override { sprite->unload(); }
    int isReady(const gfxSprite* sprite) const override { return sprite->loaded; }
};
