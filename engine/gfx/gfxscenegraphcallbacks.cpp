/*
 * Turns node descriptions into draw calls on the dynamic geometry, one callback per kind of node.
 * Sprite, frame list, particle and text nodes look their sprite up again by handle at each draw
 * and keep the results in the description. Text takes the longest path: a change of font or a
 * relayout request makes it resolve characters to frames pass by pass, chain the records by
 * texture and then draw from that chain. Later draws reuse the chain until another layout is due.
 */
#include <cstring>

#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx/gfxrenderer.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"

void gfxRenderViewport(gfxSceneNode* node, gfxSceneNodeDesc* desc, gfxRenderer* renderer, gfxGeometryDynamic* geometry)
{
    (void)node;
    const gfxViewportNodeDesc* viewport = static_cast<const gfxViewportNodeDesc*>(desc);
    // Flushed before the viewport changes, so that geometry queued earlier is not drawn with the
    // new one. This happens even if no viewport is pushed below.
    geometry->flush();
    if (viewport->size && viewport->rect)
        renderer->pushViewport(viewport->size, viewport->rect, -1000.0f, 1000.0f);
}

void gfxPrepareSpriteNode(gfxSpriteNodeDesc* desc)
{
    // A pixel shader set by the owner wins over the sprite's. If the sprite cannot be resolved the
    // index stays -1, and the node gets the default shader.
    if (!desc->ref || desc->ref->sprite == -1 || desc->pixelShader.resource != -1)
        return;
    if (const gfxSprite* sprite = gfxSceneGraph::s_resolveSprite(desc->ref->sprite))
        desc->pixelShader.resource = sprite->pixelShader;
}

// The cache is refreshed when the reference changes; the sprite itself is
// looked up every frame, so a released sprite stops drawing at once.
void gfxRenderSprite(gfxSceneNode* node, gfxSceneNodeDesc* base, gfxRenderer* renderer, gfxGeometryDynamic* geometry)
{
    (void)renderer;
    gfxSpriteNodeDesc* desc = static_cast<gfxSpriteNodeDesc*>(base);
    const gfxSpriteRef* ref = desc->ref;
    if (!ref || ref->sprite == -1)
        return;
    gfxSprite* sprite = gfxSceneGraph::s_resolveSprite(ref->sprite);
    const int32_t current[4] = {ref->sprite, ref->anim, ref->subAnim, ref->frame};
    // The pointer is compared as well as the four numbers: a handle that gave null last frame and
    // a sprite now has an unchanged reference but still needs its frame looked up.
    if (std::memcmp(current, desc->cachedRef, sizeof(current)) != 0 || sprite != desc->cachedSprite) {
        desc->cachedSprite = sprite;
        desc->frameRect = nullptr;
        desc->framePixelSize = nullptr;
        desc->texture = nullptr;
        if (sprite && ref->anim != -1 && ref->subAnim != -1) {
            if (const gfxSpriteFrame* frame = sprite->frame(ref->anim, ref->subAnim, ref->frame)) {
                desc->frameRect = frame->rect;
                desc->framePixelSize = frame->pixelSize;
                desc->texture = sprite->frameTexture(frame);
            }
        }
        // Stored even when no frame was found, so a bad reference costs one lookup and not one per
        // draw.
        std::memcpy(desc->cachedRef, current, sizeof(current));
    }
    // frameRect is null when anim or subAnim is -1 or the frame does not exist; such a node draws
    // nothing.
    if (!sprite || !desc->frameRect)
        return;
    if (node->type == GFX_NODE_SPRITE_ALT)
        geometry->drawSpriteAlt(desc);
    else
        geometry->drawSprite(desc);
}

void gfxRenderFrameList(gfxSceneNode* node, gfxSceneNodeDesc* base, gfxRenderer* renderer, gfxGeometryDynamic* geometry)
{
    (void)node, (void)renderer;
    gfxFrameListNodeDesc* desc = static_cast<gfxFrameListNodeDesc*>(base);
    if (desc->sprite == -1)
        return;
    desc->resolvedSprite = gfxSceneGraph::s_resolveSprite(desc->sprite);
    geometry->drawFrameList(desc);
    // Written after the draw, so drawFrameList can still compare the sprite, anim and frame with
    // those of the previous draw.
    desc->cachedSprite = desc->sprite;
    desc->cachedAnim = desc->anim;
    desc->cachedFrame = desc->frame;
}

void gfxRenderParticles(gfxSceneNode* node, gfxSceneNodeDesc* base, gfxRenderer* renderer, gfxGeometryDynamic* geometry)
{
    (void)node, (void)renderer;
    gfxParticleNodeDesc* desc = static_cast<gfxParticleNodeDesc*>(base);
    if (desc->sprite == -1)
        return;
    desc->resolvedSprite = gfxSceneGraph::s_resolveSprite(desc->sprite);
    geometry->drawParticles(desc);
    // As with frame lists, the old handle stays visible to drawParticles until it returns.
    desc->cachedSprite = desc->sprite;
}

void gfxRenderLines(gfxSceneNode* node, gfxSceneNodeDesc* desc, gfxRenderer* renderer, gfxGeometryDynamic* geometry)
{
    (void)node, (void)renderer;
    geometry->drawLines(static_cast<gfxShadedNodeDesc*>(desc));
}

void gfxRenderCircles(gfxSceneNode* node, gfxSceneNodeDesc* desc, gfxRenderer* renderer, gfxGeometryDynamic* geometry)
{
    (void)node, (void)renderer;
    geometry->drawCircles(static_cast<gfxShadedNodeDesc*>(desc));
}

namespace {

// Resolves one pass of the text; → the number of records it walked.
int32_t resolvePass(gfxTextNodeDesc* desc, const gfxSprite* font, gfxGlyphRecord* records)
{
    // The caller has found a font table for this anim, which it takes only from an index below
    // animCount.
    const gfxSpriteAnim& anim = font->anims[desc->cachedAnim];
    bool resolvedAny = false;
    bool newLine = false;
    int32_t count = 0;
    for (; count < desc->charCount; ++count) {
        gfxGlyphRecord& glyph = records[count];
        // Cleared before the character is examined, because groupPass relies on it: a null texture
        // leaves the record out, and a new run needs a null link.
        glyph.groupCount = 0;
        glyph.groupLink = nullptr;
        glyph.texture = nullptr;
        const uint32_t c = desc->chars[count];
        if (c == 0)
            break;
        if (c == 13)
            continue;
        if (c == 10) {
            // A line feed counts only between resolved glyphs, and only once the next glyph
            // arrives. A, two line feeds and B add 2 to glyphCount and 1 to lineCount; leading and
            // trailing line feeds add nothing.
            if (resolvedAny)
                newLine = true;
            continue;
        }
        if (glyph.glyphSubAnim == -1) {
            const gfxFontChar* entry = desc->fontTable->find(c);
            // A character the font lacks is passed over without being counted. Its glyphSubAnim
            // stays -1, so a later layout looks it up again.
            if (!entry || entry->subAnim < 0 || entry->subAnim >= anim.subAnimCount)
                continue;
            const gfxSpriteSubAnim& sub = anim.subAnims[entry->subAnim];
            if (glyph.frameIndex < 0 || glyph.frameIndex >= sub.frameCount)
                continue;
            const gfxSpriteFrame& frame = sub.frames[glyph.frameIndex];
            glyph.glyphSubAnim = entry->subAnim;
            glyph.frameRect = frame.rect;
            glyph.framePixelSize = frame.pixelSize;
            glyph.texture = font->frameTexture(&frame);
        }
        ++desc->glyphCount;
        resolvedAny = true;
        if (newLine) {
            ++desc->lineCount;
            newLine = false;
        }
    }
    // Records behind a terminating 0 were not reset and may hold links of an earlier layout, so
    // grouping must stop at this count.
    return count;
}

// Chains one pass's textured records into runs of one texture; the first
// record of a run carries its length. → the chain's head, tail in *tail.
gfxGlyphRecord* groupPass(gfxGlyphRecord* records, int32_t count, gfxGlyphRecord** tail)
{
    gfxGlyphRecord* head = nullptr;
    *tail = nullptr;
    // Walks backwards and inserts behind a run's first record. With textures A, B, A in records 0
    // to 2, record 2 starts run A, record 1 starts run B, and record 0 goes in behind 2: the chain
    // is 2, 0, 1, with groupCount 2 on record 2 and 1 on record 1.
    for (int32_t i = count - 1; i >= 0; --i) {
        gfxGlyphRecord* glyph = &records[i];
        if (!glyph->texture)
            continue;
        gfxGlyphRecord* run = head;
        while (run && run->texture != glyph->texture) {
            // Steps over a run by its length, since the link of its last record leads to the first
            // record of the next run.
            gfxGlyphRecord* last = run;
            for (int32_t n = 1; n < run->groupCount; ++n)
                last = last->groupLink;
            run = last->groupLink;
        }
        if (run) {
            glyph->groupLink = run->groupLink;
            run->groupLink = glyph;
            ++run->groupCount;
            // The tail moves only if the run was a single record at the end of the chain; a longer
            // run keeps its last record.
            if (*tail == run)
                *tail = glyph;
        } else {
            glyph->groupCount = 1;
            if (*tail)
                (*tail)->groupLink = glyph;
            else
                head = glyph;
            *tail = glyph;
        }
    }
    return head;
}

}  // namespace

void gfxRenderText(gfxSceneNode* node, gfxSceneNodeDesc* base, gfxRenderer* renderer, gfxGeometryDynamic* geometry)
{
    (void)node, (void)renderer;
    gfxTextNodeDesc* desc = static_cast<gfxTextNodeDesc*>(base);
    const gfxFontRef* ref = desc->fontRef;
    if (!ref || ref->font == -1 || ref->anim == -1)
        return;
    gfxSprite* font = gfxSceneGraph::s_resolveSprite(ref->font);
    // Comparing the font pointer too catches a sprite that was released or loaded again under the
    // same handle.
    if (ref->font != desc->cachedFont || ref->anim != desc->cachedAnim || font != desc->font) {
        desc->font = font;
        desc->fontTable = font && ref->anim < font->animCount ? font->anims[ref->anim].fontTable : nullptr;
        desc->relayout = 1;
        // Glyphs resolved from another font would keep frames of that font.
        if (desc->glyphs)
            for (int32_t i = 0; i < desc->charCount * desc->passCount; ++i)
                desc->glyphs[i].glyphSubAnim = -1;
        desc->cachedFont = ref->font;
        desc->cachedAnim = ref->anim;
    }
    // Leaving here keeps relayout set, so the layout is made up on the first draw that has
    // everything it needs.
    if (!font || !desc->fontTable || !desc->glyphs || !desc->chars)
        return;
    if (desc->relayout) {
        desc->groups = nullptr;
        desc->glyphCount = 0;
        desc->lineCount = 0;
        gfxGlyphRecord* listTail = nullptr;
        for (int32_t pass = 0; pass < desc->passCount; ++pass) {
            // Each pass owns charCount consecutive records: with 10 characters, pass 1 starts at
            // record 10.
            gfxGlyphRecord* records = desc->glyphs + pass * desc->charCount;
            const int32_t walked = resolvePass(desc, font, records);
            gfxGlyphRecord* passTail = nullptr;
            gfxGlyphRecord* passHead = groupPass(records, walked, &passTail);
            // A pass without textured records adds nothing, and the next one is joined to the last
            // tail found. Runs are not merged across passes, so the passes keep their order in the
            // chain.
            if (!passHead)
                continue;
            if (listTail)
                listTail->groupLink = passHead;
            else
                desc->groups = passHead;
            listTail = passTail;
        }
        desc->relayout = 0;
    }
    geometry->drawText(desc);
}
