#pragma once

#include <cstring>
#include <deque>
#include <vector>

#include "engine/gfx/gfxsprite.h"

// A loaded sprite built in memory: one animation whose sub-animations hold
// frames of one size; with glyphs it is also a font. The records are the
// fixture's: the sprite is emptied again before it goes.
struct tsFakeSprite {
    gfxSprite sprite;
    gfxSpriteAnim anim{};
    std::vector<gfxSpriteSubAnim> subs;
    std::deque<std::vector<gfxSpriteFrame>> frames;
    gfx::FontTable table{};
    std::deque<gfxFontChar> glyphs;
    float size[2];

    // The first sub-animation, "Default", of frameCount frames.
    tsFakeSprite(float width, float height, int frameCount = 1) : size{width, height}
    {
        strcpy(anim.name, "Default");
        anim.fontTable = &table;
        addSubAnim("Default", frameCount);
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
    void addSubAnim(const char* name, int frameCount)
    {
        frames.emplace_back(static_cast<size_t>(frameCount));
        for (gfxSpriteFrame& f : frames.back()) {
            f.rect[2] = f.rect[3] = 1.0f;
            f.pixelSize[0] = size[0];
            f.pixelSize[1] = size[1];
        }
        gfxSpriteSubAnim sub{};
        strncpy(sub.name, name, sizeof(sub.name) - 1);
        sub.frameCount = frameCount;
        sub.frames = frames.back().data();
        subs.push_back(sub);
        anim.subAnims = subs.data();
        anim.subAnimCount = static_cast<int32_t>(subs.size());
    }
    void addGlyph(char c, float advance)
    {
        glyphs.push_back(gfxFontChar{c, 0, advance, size[1], nullptr});
        gfxFontChar& g = glyphs.back();
        g.next = table.buckets[static_cast<unsigned char>(c)];
        table.buckets[static_cast<unsigned char>(c)] = &g;
    }
};
