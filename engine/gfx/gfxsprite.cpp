#include "engine/gfx/gfxsprite.h"

int gfxSprite::load(const char* name)
{
    (void)name;
    return 0;
}

const gfxSpriteFrame* gfxSprite::frame(int a, int s, int f) const
{
    if (a < 0 || a >= animCount || !anims)
        return nullptr;
    const gfxSpriteAnim& anim = anims[a];
    if (s < 0 || s >= anim.subAnimCount || !anim.subAnims)
        return nullptr;
    const gfxSpriteSubAnim& sub = anim.subAnims[s];
    if (f < 0 || f >= sub.frameCount || !sub.frames)
        return nullptr;
    return &sub.frames[f];
}

gfxTexture* gfxSprite::frameTexture(const gfxSpriteFrame* frame) const
{
    if (!frame || !textures || frame->texture < 0 || frame->texture >= textureCount)
        return nullptr;
    return textures[frame->texture];
}
