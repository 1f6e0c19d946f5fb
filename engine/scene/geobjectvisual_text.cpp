/*
 * Turns text into glyph records for one text slot of a visual. UTF-8, formatted and 32-bit input
 * all end in storeText(), which keeps its own zero-terminated copy of the codes on the slot's
 * descriptor and has layoutText() build one record per code. Null text empties and hides the slot,
 * while unchanged text skips the copy and the layout unless force is set.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/memorymanager.h"
#include "engine/scene/geobjectvisual.h"

// Returns how many codes the text holds, not how many were written, so a first call with a null
// out measures and a second one fills. The bytes C3 A9 give follow 1 and c = 3, then (3 << 6) | 41
// = 233. No terminator is written; the caller adds it.
int geObjectVisual::s_decodeUtf8(const char* text, uint32_t* out, int capacity)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int n = 0;
    while (*p) {
        const unsigned char lead = *p++;
        int follow;
        uint32_t c;
        if (lead >= 252) {
            follow = 5, c = lead & 0x01;
        } else if (lead >= 248) {
            follow = 4, c = lead & 0x03;
        } else if (lead >= 240) {
            follow = 3, c = lead & 0x07;
        } else if (lead >= 224) {
            follow = 2, c = lead & 0x0F;
        } else if (lead >= 192) {
            follow = 1, c = lead & 0x1F;
        } else {
            follow = 0, c = lead & 0x7F;
        }
        // A text cut inside a sequence ends there rather than reading past it.
        for (; follow > 0 && *p; --follow)
            c = (c << 6) | (*p++ & 0x3F);
        if (out && n < capacity)
            out[n] = c;
        ++n;
    }
    return n;
}

// The pixel height of frame (0, 0, 0) stands for the whole font. 0 means there is no usable font,
// and layoutText() tests for it before dividing.
float geObjectVisual::s_fontLineHeight(int32_t font)
{
    const gfxSprite* sprite = font >= 0 ? gfxSceneGraph::s_resolveSprite(font) : nullptr;
    const gfxSpriteFrame* first = sprite ? sprite->frame(0, 0, 0) : nullptr;
    return first ? first->pixelSize[1] : 0.0f;
}

int geObjectVisual::storeText(
    int i, const char* subAnim, float x, float y, float size, int justify, const uint32_t* text, int force)
{
    gfxTextNodeDesc* desc = textDesc(i);
    if (!desc)
        return 0;
    if (!text) {
        freeText(desc);
        setVisualFlags(i, SLOT_VISIBLE, 0);
        return 1;
    }
    int32_t n = 0;
    while (text[n])
        ++n;
    // Only the characters are compared, so a new position, size, justification or subAnim with the
    // same text takes effect only through force.
    if (!force && desc->chars && desc->charCount == n && memcmp(desc->chars, text, sizeof(uint32_t) * size_t(n)) == 0) {
        setVisualFlags(i, SLOT_VISIBLE, 1);
        return 1;
    }
    freeText(desc);
    // Empty text still gets an array of one, holding just the terminator; layoutText() then
    // returns at its count test.
    uint32_t* chars = static_cast<uint32_t*>(memAlloc(MEM_OBJECT, sizeof(uint32_t) * size_t(n + 1)));
    if (!chars)
        return 0;
    memcpy(chars, text, sizeof(uint32_t) * size_t(n));
    chars[n] = 0;
    desc->chars = chars;
    desc->charCount = n;
    layoutText(desc, x, y, size, justify, subAnim);
    setVisualFlags(i, SLOT_VISIBLE, 1);
    return 1;
}

int geObjectVisual::setText(
    int i, const char* subAnim, float x, float y, float size, int justify, const char* text, int force)
{
    if (!text)
        return storeText(i, subAnim, x, y, size, justify, nullptr, force);
    const int n = s_decodeUtf8(text, nullptr, 0);
    uint32_t small[128];
    // Up to 127 codes and their terminator fit the stack array; 128 codes need 129 places and go
    // to temporary memory.
    uint32_t* wide =
        n < 128 ? small : static_cast<uint32_t*>(memAlloc(MEM_TEMPORARY, sizeof(uint32_t) * size_t(n + 1)));
    if (!wide)
        return 0;
    s_decodeUtf8(text, wide, n);
    wide[n] = 0;
    // storeText() keeps a copy, so the buffer can go as soon as it returns.
    const int result = storeText(i, subAnim, x, y, size, justify, wide, force);
    if (wide != small)
        memFree(MEM_TEMPORARY, wide);
    return result;
}

int geObjectVisual::setTextW(
    int i, const char* subAnim, float x, float y, float size, int justify, const uint32_t* text, int force)
{
    return storeText(i, subAnim, x, y, size, justify, text, force);
}

int geObjectVisual::setTextf(
    int i, const char* subAnim, float x, float y, float size, int justify, const char* format, ...)
{
    char buffer[TEXT_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    // Longer output is cut to TEXT_FORMAT_SIZE - 2 characters. The cut may split a UTF-8 sequence,
    // which s_decodeUtf8() tolerates.
    vsnprintf(buffer, sizeof(buffer) - 1, format, args);
    va_end(args);
    buffer[TEXT_FORMAT_SIZE - 1] = 0;
    return setText(i, subAnim, x, y, size, justify, buffer, 0);
}

void geObjectVisual::layoutText(gfxTextNodeDesc* desc, float x, float y, float size, int justify, const char* subAnim)
{
    // The constness is cast away because the animation chosen by subAnim is written back to the
    // font reference, where a later layout without subAnim finds it.
    gfxFontRef* ref = const_cast<gfxFontRef*>(desc->fontRef);
    if (!desc->chars || desc->charCount <= 0 || !ref || ref->font == -1 || ref->anim == -1)
        return;
    const gfxSprite* font = gfxSceneGraph::s_resolveSprite(ref->font);
    const float h = s_fontLineHeight(ref->font);
    if (subAnim && subAnim[0]) {
        int32_t found = -1;
        // "Default" stands for animation 0, whatever that animation is called.
        if (font && compareNames(subAnim, "Default") == 0) {
            found = font->animCount > 0 ? 0 : -1;
        } else if (font) {
            for (int32_t a = 0; a < font->animCount && found == -1; ++a)
                if (compareNames(font->anims[a].name, subAnim) == 0)
                    found = a;
        }
        ref->anim = found;
    }
    const gfx::FontTable* table =
        (font && ref->anim >= 0 && ref->anim < font->animCount) ? font->anims[ref->anim].fontTable : nullptr;
    const int32_t n = desc->charCount;
    memFree(MEM_GFX3D_SUBSYSTEM, desc->glyphs);
    desc->glyphs = static_cast<gfxGlyphRecord*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(gfxGlyphRecord) * size_t(n)));
    if (!desc->glyphs)
        return;
    // An unusable font has no line height; its glyphs keep their own size.
    const float scale = (size != 0.0f && h != 0.0f) ? size / h : 1.0f;
    const float lineStep = size != 0.0f ? size : h;
    const float* colour = desc->colour;
    float pen = 0.0f, line = 0.0f, width = 0.0f;
    int32_t lineStart = 0;
    // Keeps a line from being shifted twice, as its last character, the line feed after it and the
    // end of the text can each end it.
    bool lineEnded = false;
    // Justification 0 ends the line at x, 1 centres it on x, 2 starts it there.
    auto endLine = [&](int32_t last) {
        const float shift = justify == 0 ? width : (justify == 1 ? width * 0.5f : 0.0f);
        for (int32_t k = lineStart; k <= last; ++k)
            desc->glyphs[k].x -= shift;
        lineEnded = true;
    };
    for (int32_t j = 0; j < n; ++j) {
        gfxGlyphRecord& r = desc->glyphs[j];
        memset(&r, 0, sizeof(r));
        for (int c = 0; c < 4; ++c)
            r.colour[c] = colour ? colour[c] : 1.0f;
        r.x = x + pen;
        r.y = y + line;
        r.scale = scale;
        r.glyphSubAnim = -1;
        const uint32_t c = desc->chars[j];
        // A line feed keeps a record so that glyph and character indexes agree. The line is still
        // open here only if it is empty or its last character is a carriage return.
        if (c == 10) {
            if (!lineEnded)
                endLine(j - 1);
            lineStart = j + 1;
            lineEnded = false;
            pen = 0.0f;
            width = 0.0f;
            line += lineStep;
            continue;
        }
        if (c == 13)
            continue;
        // A code the font lacks keeps its record but takes no width.
        const gfxFontChar* entry = table ? table->find(c) : nullptr;
        const float advance = entry ? entry->width : 0.0f;
        width += scale * advance;
        // Width counts the last glyph while the pen stays put. Two glyphs of width 10 at x = 100
        // and scale 1 sit at 100 and 110 with width 20; centring moves them to 90 and 100.
        if (j + 1 < n && desc->chars[j + 1] != 10)
            pen += scale * advance;
        else
            endLine(j);
    }
    if (!lineEnded)
        endLine(n - 1);
    desc->relayout = 1;
}
