#pragma once

#include <cstring>
#include <vector>

#include "engine/gfx/gfxsprite.h"

// A loaded sprite built in memory, of one animation and one sub-animation
// of equal frames; with glyphs it is also a font. The records are the
// fixture's: the sprite is emptied again before it goes.
struct tsFakeSprite {
    gfxSprite sprite;
    gfxSpriteAnim anim{};
    gfxSpriteSubAnim sub{};
    std::vector<gfxSpriteFrame> frames;
    gfx::FontTable table{};
    std::vector<gfxFontChar> glyphs;

    tsFakeSprite(float width, float height, int frameCount = 1, int glyphCapacity = 8)
        : frames(static_cast<size_t>(frameCount))
    {
        glyphs.reserve(static_cast<size_t>(glyphCapacity));
        for (gfxSpriteFrame& f : frames) {
            f.rect[2] = f.rect[3] = 1.0f;
            f.pixelSize[0] = width;
            f.pixelSize[1] = height;
        }
        strcpy(anim.name, "Default");
        sub.frameCount = frameCount;
        sub.frames = frames.data();
        anim.subAnimCount = 1;
        anim.subAnims = &sub;
        anim.fontTable = &table;
        sprite.loaded = true;
        sprite.animCount = 1;
        sprite.anims = &anim;
    }
    ~tsFakeSprite()
    {
        sprite.anims = nullptr;
        sprite.animCount = 0;
        sprite.loaded = false;
    }
    // A glyph of the given advance; at most the capacity given at construction.
    void addGlyph(char c, float advance)
    {
        glyphs.push_back(gfxFontChar{c, 0, advance, frames[0].pixelSize[1], nullptr});
        gfxFontChar& g = glyphs.back();
        g.next = table.buckets[static_cast<unsigned char>(c)];
        table.buckets[static_cast<unsigned char>(c)] = &g;
    }
};
