// Text layout: glyph records from the displayed text, their colours, the
// size scale and the per-frame steps of the text widget.
#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/ui/uitextwidget.h"

namespace {

// The renderer leans a slanted glyph's top right by this share of its height.
const float kItalicLean = 0.33f;
const float kOnes[4] = {1, 1, 1, 1};

// French sets a space before these marks; a line never starts with one.
bool closesOnTheWordBefore(uint32_t c)
{
    return c == '!' || c == '?' || c == ':' || c == ';' || c == 0xBB;
}

}  // namespace

gfxSprite* uiTextWidget::usableFont() const
{
    return gfxSceneGraph::s_resolveSprite(m_fontRef.font);
}

int uiTextWidget::lookUpAnim(int32_t* index) const
{
    const gfxSprite* font = usableFont();
    if (font) {
        if (compareNames(m_animName, "Default") == 0 && font->animCount > 0) {
            *index = 0;
            return 1;
        }
        for (int32_t a = 0; a < font->animCount; ++a)
            if (compareNames(font->anims[a].name, m_animName) == 0) {
                *index = a;
                return 1;
            }
    }
    if (m_animName[0])
        return 0;
    *index = -1;
    return 1;
}

void uiTextWidget::shiftRecords(gfxGlyphRecord* records, int32_t first, int32_t end, float offset) const
{
    if (m_justify == UI_ANCHOR_CENTER)
        offset *= 0.5f;
    for (int32_t i = first; i < end; ++i)
        records[i].x += offset;
}

// Lines laid out before a wider one move again (without wrap), then this
// line moves to the target edge.
void uiTextWidget::endLine(gfxGlyphRecord* records, int32_t lineStart, int32_t last, float width)
{
    if (width > m_maxLineWidth) {
        if (m_justify != UI_ANCHOR_LEFT && !m_wordWrap)
            shiftRecords(records, 0, lineStart, width - m_maxLineWidth);
        m_maxLineWidth = width;
    }
    if (m_justify == UI_ANCHOR_LEFT)
        return;
    float target = m_maxLineWidth;
    // Wrapped, a line aligns within the wrap width at the text's size.
    if (m_wordWrap && m_width != -1.0f)
        target = m_width / m_sizeScale[0];
    shiftRecords(records, lineStart, last + 1, target - width);
}

void uiTextWidget::layoutPass(int pass, const gfxSprite* font, float g)
{
    const int32_t count = m_desc.charCount;
    gfxGlyphRecord* records = m_glyphs + static_cast<size_t>(pass) * static_cast<size_t>(count);
    const uint32_t* chars = m_display;
    const bool layerPass = m_layered && pass == 0;
    const gfx::FontTable* table = m_fontRef.anim < font->animCount ? font->anims[m_fontRef.anim].fontTable : nullptr;
    const float startX = layerPass ? m_layerOffset[0] : 0.0f;
    const float lineStartWidth = m_italic ? kItalicLean * g : 0.0f;
    const bool wraps = m_wordWrap && m_width != -1.0f;

    m_textWidth = 0.0f;
    m_textHeight = 0.0f;
    float penX = startX;
    float penY = layerPass ? m_layerOffset[1] : 0.0f;
    float w = lineStartWidth;
    bool spaceSeen = false;
    float widthAtSpace = 0.0f;
    int32_t lastSpace = 0;
    int32_t lineStart = 0;
    for (int32_t j = 0; j < count; ++j) {
        gfxGlyphRecord& r = records[j];
        memcpy(r.colour, layerPass ? m_layerColour : m_currentColour, sizeof(r.colour));
        r.scale = layerPass ? m_layerScale : 1.0f;
        r.glyphSubAnim = -1;
        r.frameIndex = m_frame;
        r.x = penX;
        r.y = penY;
        r.framePixelSize = nullptr;
        r.frameRect = nullptr;
        r.flags = m_italic ? 1u : 0u;

        const uint32_t c = chars[j];
        // A carriage return takes no room; only a last one still ends the line.
        if (c == 13 && chars[j + 1] != 0)
            continue;
        const gfxFontChar* entry = (table && c != 13) ? table->find(c) : nullptr;
        const float a = entry ? entry->width : 0.0f;
        const float F = w + a;
        // The space before a closing mark never breaks: the mark keeps to its
        // word, as a long word stays whole.
        if (c == 32 && !closesOnTheWordBefore(chars[j + 1])) {
            widthAtSpace = w;
            lastSpace = j;
            spaceSeen = true;
        }
        bool breaks = false;
        if (wraps && F > m_width / m_sizeScale[0] && spaceSeen) {
            breaks = true;
            j = lastSpace;
            w = widthAtSpace;
        } else {
            w = F;
        }
        const uint32_t next = chars[j + 1];
        if (chars[j] != 10 && next != 0 && !breaks) {
            penX += a;
            if (c != 32 && next != 32 && next != 10) {
                w += m_kerning;
                penX += m_kerning;
            }
            continue;
        }
        penX = startX;
        endLine(records, lineStart, j, w);
        m_textHeight += g;
        penY += g;
        w = lineStartWidth;
        lineStart = j + 1;
        spaceSeen = false;
    }
}

int uiTextWidget::layout()
{
    m_maxLineWidth = 0.0f;
    m_lineHeight = 0.0f;
    if (m_fontRef.anim == -1)
        return 1;
    // A font handle that is not usable (or an index the font lacks) lays out nothing.
    const gfxSprite* font = usableFont();
    if (!font || m_fontRef.anim < 0 || m_fontRef.anim >= font->animCount)
        return 1;
    const gfxSpriteFrame* first = font->frame(0, 0, 0);
    const float g = first ? first->pixelSize[1] : 0.0f;
    m_lineHeight = g;
    // A wrapped text is laid out at its own size, or shrunk from it.
    const bool shrinksWrapped = m_wordWrap && m_width != -1.0f && m_maxWidth > 0.0f;
    if (m_wordWrap && (m_height != -1.0f || shrinksWrapped))
        fitScale();
    if (m_glyphs && m_display)
        for (int pass = 0; pass < m_desc.passCount; ++pass)
            layoutPass(pass, font, g);
    // A word wider than the most width shrinks the whole text, which wraps
    // again at that size: its lines then hold more.
    if (shrinksWrapped && m_glyphs && m_display && m_maxLineWidth * m_sizeScale[0] > m_maxWidth) {
        fitScale();
        m_maxLineWidth = 0.0f;
        for (int pass = 0; pass < m_desc.passCount; ++pass)
            layoutPass(pass, font, g);
    }
    m_lineHeight = g;
    m_textWidth = (m_wordWrap && m_width != -1.0f) ? m_width / m_sizeScale[0] : m_maxLineWidth;
    refreshColours();
    m_desc.relayout = 1;
    return 1;
}

void uiTextWidget::fitScale()
{
    m_sizeScale[0] = m_sizeScale[1] = m_sizeScale[2] = 1.0f;
    if (m_width != -1.0f && m_maxLineWidth != 0.0f && !m_wordWrap) {
        m_sizeScale[0] = m_width / m_maxLineWidth;
        if (m_height == -1.0f)
            m_sizeScale[1] = m_sizeScale[0];
    }
    if (m_height != -1.0f && m_lineHeight != 0.0f) {
        m_sizeScale[1] = m_height / m_lineHeight;
        if (m_width == -1.0f || m_wordWrap)
            m_sizeScale[0] = m_sizeScale[1];
    }
    // A name or any text of unknown length keeps inside its box, smaller;
    // wrapped, its widest word does.
    const float wide = m_maxLineWidth * m_sizeScale[0];
    if (m_maxWidth > 0.0f && wide > m_maxWidth) {
        const float shrink = m_maxWidth / wide;
        m_sizeScale[0] *= shrink;
        m_sizeScale[1] *= shrink;
    }
}

// The layer follows the parent's tint and the widget's fading, not the
// widget's own colour.
void uiTextWidget::refreshColours()
{
    if (!m_glyphs)
        return;
    const uiWidget* parent = widgetParent();
    const float* tint = parent ? parent->currentColour() : kOnes;
    const int32_t count = m_desc.charCount;
    for (int32_t i = 0; i < count; ++i) {
        float* colour = m_glyphs[i].colour;
        if (!m_layered) {
            memcpy(colour, m_currentColour, 4 * sizeof(float));
            continue;
        }
        for (int k = 0; k < 4; ++k)
            colour[k] = tint[k] * m_layerColour[k];
        colour[3] *= m_colour[3];
        memcpy(m_glyphs[count + i].colour, m_currentColour, 4 * sizeof(float));
    }
}

// ---- per-frame steps ----

int uiTextWidget::preUpdate(float frameTime)
{
    if (m_nodeId == -1)
        return uiVisualWidget::preUpdate(frameTime);
    if (m_textBits & TEXT_RESOLVE_ANIM) {
        int32_t index = -1;
        if (lookUpAnim(&index)) {
            m_fontRef.anim = index;
            m_state |= STATE_SIZE_CHANGED;
            m_textBits |= TEXT_RELAYOUT;
        }
        m_textBits &= ~TEXT_RESOLVE_ANIM;
    }
    if (m_textBits & TEXT_RELAYOUT) {
        layout();
        m_textBits &= ~TEXT_RELAYOUT;
        m_state |= STATE_SIZE_CHANGED;
    }
    if (uiVisualWidget::preUpdate(frameTime) != 1)
        return 0;
    refreshColours();
    return 1;
}

int uiTextWidget::postUpdate(float frameTime)
{
    if (m_state & STATE_SIZE_CHANGED) {
        if (m_wordWrap)
            layout();
        fitScale();
        m_state &= ~STATE_SIZE_CHANGED;
        m_state |= STATE_BOUNDS_DIRTY;
    }
    return uiVisualWidget::postUpdate(frameTime);
}

void uiTextWidget::computeBounds()
{
    if (m_fontRef.font == -1 || m_fontRef.anim == -1)
        return;
    m_bounds[0] = 0.0f;
    m_bounds[1] = 0.0f;
    m_bounds[2] = m_textWidth;
    m_bounds[3] = m_textHeight;
}

void uiTextWidget::getScale(float* scale)
{
    uiVisualWidget::getScale(scale);
    for (int i = 0; i < 3; ++i)
        scale[i] *= m_sizeScale[i];
}
