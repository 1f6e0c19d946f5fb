#pragma once

#include <cstdarg>
#include <cstdint>

#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/ui/uivisualwidget.h"

class gfxSprite;

// A line or block of text in a bitmap font. Texts given through "Text" are
// string-table keys (or T(name), a variable naming the key) and are shown
// translated; game code may also show texts as they are. The displayed
// UTF-32 text is laid out into glyph records, one per character and pass
// (the layer pass, when "Layered", comes first and is drawn behind), which
// the scene graph's text node resolves against the font and draws.
class uiTextWidget : public uiVisualWidget {
public:
    enum TextBits : uint8_t { TEXT_RESOLVE_ANIM = 1 << 0, TEXT_RELAYOUT = 1 << 1 };
    enum { ANIM_NAME_SIZE = 32, FORMAT_BUFFER_SIZE = 259, WIDE_FORMAT_BUFFER_SIZE = 260 };

    static objType s_type;
    // One byte with the horizontal-anchor words; CENTER centres, LEFT leaves,
    // anything else aligns right.
    static const gvCustomType s_justifyType;

    uiTextWidget();
    ~uiTextWidget() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    int postUpdate(float frameTime) override;
    gfxSceneNodeDesc* getSceneNodeDesc() override { return &m_desc; }
    void applySceneNodeFlags() override;
    void computeBounds() override;
    void getScale(float* scale) override;
    // A copy shows what the original shows, also a text shown as given.
    void copyProperties(const Object* other) override;
    const float* getVisualClipRect() override { return m_desc.clipRect; }

    // The size scale that fits the text to a set Width or Height.
    virtual void fitScale();

    // Each → 1. setText keeps the text as the source and shows its translation.
    int setText(const uint32_t* text);
    int setTranslatedText(const char* key);
    int setTextf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int setTextfW(const uint32_t* format, ...);
    // Replace the displayed text only: no translation, the source stays.
    void showText(const uint32_t* text);
    void showTextUtf8(const char* text);
    int setFontName(int32_t fileId);

    // Lays the displayed text out into the glyph records; → 1.
    int layout();
    // Writes the colours of every record (each frame and after each layout).
    void refreshColours();

    // Property setters.
    void setItalic(bool italic);
    void setAnim(const char* name);
    void setKerning(float kerning);
    void setMaxWidth(float width);
    void setWordWrap(bool wrap);
    void setLayered(bool layered);
    void setLayerOffset(const float* offset);
    void setLayerScale(float scale);
    void justifyChanged() { m_textBits |= TEXT_RELAYOUT; }
    void setJustify(int8_t justify);

    // State for the toolkit's other widgets and for tests.
    const uint32_t* displayText() const { return m_display; }
    const uint32_t* sourceText() const { return m_sourceText; }
    int32_t glyphCount() const { return m_desc.charCount; }
    int32_t passCount() const { return m_desc.passCount; }
    uint32_t capacity() const { return m_capacity; }
    gfxGlyphRecord* glyphs() const { return m_glyphs; }
    gfxTextNodeDesc* textNode() { return &m_desc; }
    const gfxFontRef& fontRef() const { return m_fontRef; }
    float maxLineWidth() const { return m_maxLineWidth; }
    float lineHeight() const { return m_lineHeight; }
    float textWidth() const { return m_textWidth; }
    float textHeight() const { return m_textHeight; }
    const float* sizeScale() const { return m_sizeScale; }
    int8_t justify() const { return m_justify; }
    uint8_t textBits() const { return m_textBits; }
    void setLayerColour(const float* rgba);

private:
    friend void uiTextWidgetDeclare(objType* type);

    int formatAndShow(const char* format, va_list arguments);
    // Shows the translation of T(name)'s variable; text is the whole source.
    void showVariable(const uint32_t* text);
    // Grows the buffers to n slots when they are smaller; the glyph count becomes n - 1.
    void resizeDisplay(size_t n);
    void allocateGlyphs();
    // The usable font, or null.
    gfxSprite* usableFont() const;
    // → 1 with the index the "Anim" name selects (-1 for an empty name),
    // 0 when the lookup keeps the old index.
    int lookUpAnim(int32_t* index) const;
    void layoutPass(int pass, const gfxSprite* font, float lineHeight);
    void endLine(gfxGlyphRecord* records, int32_t lineStart, int32_t last, float width);
    void shiftRecords(gfxGlyphRecord* records, int32_t first, int32_t end, float offset) const;

    gfxFontRef m_fontRef;  // font handle, font animation index; read by the node as one
    uint32_t m_blendMode;
    uint32_t m_capacity;  // UTF-32 slots of the display buffer, terminator included
    float m_maxLineWidth;
    float m_lineHeight;
    float m_textWidth;
    float m_textHeight;
    float m_sizeScale[3];
    uint32_t* m_sourceText;  // the "Text" value, Object Memory
    int32_t m_fontFile;
    bool m_italic;
    char m_animName[ANIM_NAME_SIZE];
    int32_t m_frame;
    int8_t m_justify;
    float m_kerning;
    // A line wider than this (0: no limit) is shrunk to it, never stretched;
    // a wrapped text's line is wider only where one word is, and its most
    // width is no less than its width.
    float m_maxWidth;
    bool m_wordWrap;
    bool m_layered;
    float m_layerColour[4];
    float m_layerOffset[2];
    float m_layerScale;
    uint8_t m_textBits;
    uint32_t* m_display;  // Object Memory
    gfxGlyphRecord* m_glyphs;  // per pass capacity - 1 records, Gfx3d Subsystem
    gfxTextNodeDesc m_desc;
};
