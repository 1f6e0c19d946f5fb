// The sprite questions widgets ask of the graphics subsystem.
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/gfx/gfxtexture2d.h"

namespace {

// Half away from zero for positive values, towards -1 for the others.
int roundTexel(float v)
{
    return static_cast<int>(v > 0.0f ? v + 0.5f : v - 0.5f);
}

}  // namespace

bool gfxSubsystem::hitTestSpriteFrame(
    int32_t sprite, const float* point, int32_t anim, int32_t subAnim, int32_t frame) const
{
    if (!m_sprites || sprite == -1 || anim == -1 || subAnim == -1)
        return false;
    const gfxSprite* object = m_sprites->get(sprite);
    const gfxSpriteFrame* f = object ? object->frame(anim, subAnim, frame) : nullptr;
    if (!f)
        return false;
    const gfxTexture* texture = object->frameTexture(f);
    // Only two-dimensional textures keep masks; one not ready yet is hit everywhere.
    if (!texture || !texture->uploaded || texture->getType() != 2)
        return true;
    const gfxTexture2d* t = static_cast<const gfxTexture2d*>(texture);
    const int tx = roundTexel(point[0] + f->rect[0] * static_cast<float>(t->desc().width));
    const int ty = roundTexel(point[1] + f->rect[1] * static_cast<float>(t->desc().height));
    return t->testAlphaMask(tx, ty) != 0;
}
