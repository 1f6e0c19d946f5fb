/*
 * Turns text given as UTF-32, UTF-8, a translation key, a T(name) variable or a printf format into
 * a zero-terminated UTF-32 display buffer, with a store of glyph records sized to match. The ways
 * in end in showText() or showTextUtf8(), which leave an unchanged text alone and otherwise resize
 * the buffers, fill them and call layout(). The scene node descriptor m_desc holds raw pointers
 * into both buffers and into members of the widget, so code that replaces a buffer must repoint it
 * as well. Many property setters only raise bits in m_textBits or m_state, leaving the work for
 * later.
 */
#include "engine/ui/uitextwidget.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/common/str.h"
#include "engine/platform/application.h"
#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "engine/platform/stringtable.h"

namespace {

const float kOnes[4] = {1, 1, 1, 1};
const float kZeros[2] = {0, 0};
const int8_t kJustifyLeft = UI_ANCHOR_LEFT;
const int32_t kBlend = UI_BLEND_BLEND;

// count * size bytes, or the largest request (which the memory manager
// refuses) when that does not fit in 32 bits.
size_t checkedBytes(size_t count, size_t size)
{
    // Dividing instead of multiplying keeps the test itself from overflowing. With size 4 the
    // limit is 0x3FFFFFFF: that count gives 0xFFFFFFFC bytes, one more is refused.
    if (count > UINT32_MAX / size)
        return SIZE_MAX;
    return count * size;
}

// The cast is needed because isspace() is undefined for negative values. Bytes from 0x80 up belong
// to multi-byte UTF-8 sequences, so trimming one under some locale would cut a character in half.
bool isAsciiSpace(char c)
{
    return static_cast<unsigned char>(c) < 0x80 && isspace(static_cast<unsigned char>(c));
}

}  // namespace

// The defaults here repeat the values the constructor sets, so change both together. Properties
// without a setter, such as "Frame" and "LayerColor", raise no relayout bit when they are written.
void uiTextWidgetDeclare(objType* t)
{
    t->addFile("Font", OBJ_FILE, OBJ_OFFSET(uiTextWidget, m_fontFile),
        "Font Files (*.font)\0*.font\0All Files (*.*)\0*.*\0", objSetter<&uiTextWidget::setFontName>);
    t->addBool("Italic", OBJ_OFFSET(uiTextWidget, m_italic), false, objSetter<&uiTextWidget::setItalic>);
    t->addString("Anim", OBJ_OFFSET(uiTextWidget, m_animName), uiTextWidget::ANIM_NAME_SIZE, "Default",
        objSetter<&uiTextWidget::setAnim>);
    t->addInt("Frame", OBJ_OFFSET(uiTextWidget, m_frame), 0);
    t->addFloat("Kerning", OBJ_OFFSET(uiTextWidget, m_kerning), 0.0f, objSetter<&uiTextWidget::setKerning>);
    t->addFloat("MaxWidth", OBJ_OFFSET(uiTextWidget, m_maxWidth), 0.0f, objSetter<&uiTextWidget::setMaxWidth>);
    t->addBool("WordWrap", OBJ_OFFSET(uiTextWidget, m_wordWrap), false, objSetter<&uiTextWidget::setWordWrap>);
    t->addBool("Layered", OBJ_OFFSET(uiTextWidget, m_layered), false, objSetter<&uiTextWidget::setLayered>);
    t->addArray("LayerOffset", OBJ_FLOAT, OBJ_OFFSET(uiTextWidget, m_layerOffset), 2, kZeros,
        objSetter<&uiTextWidget::setLayerOffset>);
    t->addArray("LayerColor", OBJ_FLOAT, OBJ_OFFSET(uiTextWidget, m_layerColour), 4, kOnes);
    t->addFloat("LayerScale", OBJ_OFFSET(uiTextWidget, m_layerScale), 1.0f, objSetter<&uiTextWidget::setLayerScale>);
    t->addCustom("Justify", OBJ_OFFSET(uiTextWidget, m_justify), &uiTextWidget::s_justifyType, &kJustifyLeft,
        objSetter<&uiTextWidget::justifyChanged>);
    // Bound to the source text and not to the display buffer, so the property holds the text
    // before translation.
    t->addText("Text", OBJ_OFFSET(uiTextWidget, m_sourceText), 0, nullptr, objSetter<&uiTextWidget::setText>);
    t->addCustom("BlendMode", OBJ_OFFSET(uiTextWidget, m_blendMode), &uiWidget::s_blendModeType, &kBlend);
}

objType uiTextWidget::s_type("uiTextWidget", &uiVisualWidget::s_type, objCreate<uiTextWidget>, uiTextWidgetDeclare);

// Justification is stored as a one-byte horizontal anchor, which is why the anchor's read and
// write functions and the byte copy serve for it.
const gvCustomType uiTextWidget::s_justifyType = {"JustifyType", uiWidget::s_gvcAnchorHorz_Read,
    uiWidget::s_gvcAnchorHorz_Write, uiWidget::s_gvcCopyByte, uiWidget::s_gvcAlloc, uiWidget::s_gvcFree};

uiTextWidget::uiTextWidget()
    : m_blendMode(UI_BLEND_BLEND),
      m_capacity(0),
      m_maxLineWidth(0.0f),
      m_lineHeight(0.0f),
      m_textWidth(0.0f),
      m_textHeight(0.0f),
      m_sourceText(nullptr),
      m_fontFile(-1),
      m_italic(false),
      m_frame(0),
      m_justify(UI_ANCHOR_LEFT),
      m_kerning(0.0f),
      m_maxWidth(0.0f),
      m_wordWrap(false),
      m_layered(false),
      m_layerScale(1.0f),
      m_textBits(TEXT_RESOLVE_ANIM | TEXT_RELAYOUT),
      m_display(nullptr),
      m_glyphs(nullptr)
{
    m_fontRef.font = -1;
    m_fontRef.anim = -1;
    for (int i = 0; i < 3; ++i)
        m_sizeScale[i] = 1.0f;
    memset(m_animName, 0, sizeof(m_animName));
    strcpy(m_animName, "Default");
    memcpy(m_layerColour, kOnes, sizeof(m_layerColour));
    m_layerOffset[0] = m_layerOffset[1] = 0.0f;

    // Cleared before the fields below are filled in. Several of them take addresses of this
    // widget's own members, so the widget must stay where it was built while the node is in use.
    memset(&m_desc, 0, sizeof(m_desc));
    m_desc.type = GFX_NODE_TEXT;
    m_desc.transform = m_worldMatrix;
    m_desc.vertexShader.resource = -1;
    m_desc.pixelShader.resource = -1;
    m_desc.fontRef = &m_fontRef;
    m_desc.blendMode = &m_blendMode;
    m_desc.passCount = 1;
    // The node's colour pointer; the records carry the colours drawn.
    m_desc.colour = m_currentColour;
    m_desc.cachedFont = -1;
    m_desc.cachedAnim = -1;
}

uiTextWidget::~uiTextWidget()
{
    // The node goes first: it points into the buffers freed below.
    detachSceneNodes();
    if (m_fontRef.font != -1)
        objScene::s_releaseFont(m_fontRef.font);
    m_fontRef.font = -1;
    memFree(MEM_OBJECT, m_display);
    memFree(MEM_OBJECT, m_sourceText);
    // Allocated from a different memory area than the two texts, and freed with the same tag that
    // allocateGlyphs() uses.
    memFree(MEM_GFX3D_SUBSYSTEM, m_glyphs);
    m_display = m_sourceText = nullptr;
    m_glyphs = nullptr;
    m_desc.chars = nullptr;
    m_desc.glyphs = nullptr;
}

// ---- property setters ----

int uiTextWidget::setFontName(int32_t fileId)
{
    // The file id is kept even if no font comes of it. On failure the handle stays -1, the old
    // font is still released and the widget is left without one; the return value is 1 either way.
    m_fontFile = fileId;
    int32_t handle = -1;
    const char* path = fileId != -1 ? File::getPath(fileId) : nullptr;
    if (path && path[0]) {
        handle = objScene::s_acquireFont(path);
        if (handle == -1)
            logWarning("uiTextWidget::setFontName(^B%s^^): Failed to create font.\f", path);
    }
    // Released only after the new font was acquired, so choosing the same file again never gives
    // up the font in between.
    if (m_fontRef.font != -1)
        objScene::s_releaseFont(m_fontRef.font);
    m_fontRef.font = handle;
    m_textBits |= TEXT_RESOLVE_ANIM | TEXT_RELAYOUT;
    return 1;
}

void uiTextWidget::setItalic(bool italic)
{
    if (italic != m_italic) {
        m_italic = italic;
        m_textBits |= TEXT_RELAYOUT;
    }
}

void uiTextWidget::setAnim(const char* name)
{
    // The property system may hand over the member itself.
    if (name != m_animName) {
        // Going through a local copy allows a name that overlaps m_animName. A null name becomes
        // empty and a long one is cut to ANIM_NAME_SIZE - 1 bytes; strncpy() writes no terminator
        // in that case, hence the explicit zero.
        char copy[ANIM_NAME_SIZE];
        strncpy(copy, name ? name : "", ANIM_NAME_SIZE - 1);
        copy[ANIM_NAME_SIZE - 1] = 0;
        memcpy(m_animName, copy, sizeof(copy));
    }
    m_animName[ANIM_NAME_SIZE - 1] = 0;
    m_textBits |= TEXT_RESOLVE_ANIM;
}

void uiTextWidget::setKerning(float kerning)
{
    if (kerning != m_kerning) {
        m_kerning = kerning;
        m_textBits |= TEXT_RELAYOUT;
    }
}

void uiTextWidget::setMaxWidth(float width)
{
    if (width != m_maxWidth) {
        m_maxWidth = width;
        // Reported as a size change, where kerning and word wrap raise TEXT_RELAYOUT instead.
        m_state |= STATE_SIZE_CHANGED;
    }
}

void uiTextWidget::setWordWrap(bool wrap)
{
    if (wrap != m_wordWrap) {
        m_wordWrap = wrap;
        m_textBits |= TEXT_RELAYOUT;
    }
}

void uiTextWidget::setLayerOffset(const float* offset)
{
    if (!offset)
        return;
    // memmove() because the caller may pass m_layerOffset itself.
    memmove(m_layerOffset, offset, sizeof(m_layerOffset));
    // Without layering the offset is only stored; setLayered() lays the text out itself when
    // layering is switched on.
    if (m_layered)
        m_textBits |= TEXT_RELAYOUT;
}

void uiTextWidget::setLayerScale(float scale)
{
    if (scale == m_layerScale)
        return;
    m_layerScale = scale;
    if (m_layered)
        m_textBits |= TEXT_RELAYOUT;
}

void uiTextWidget::setJustify(int8_t justify)
{
    m_justify = justify;
    justifyChanged();
}

void uiTextWidget::setLayerColour(const float* rgba)
{
    memcpy(m_layerColour, rgba, sizeof(m_layerColour));
}

void uiTextWidget::setLayered(bool layered)
{
    if (layered == m_layered)
        return;
    // Set before allocateGlyphs(), which reads it to choose one pass or two. The new records are
    // zeroed, so layout() has to follow at once.
    m_layered = layered;
    allocateGlyphs();
    layout();
}

// ---- buffers ----

// Per pass one record for every slot of the display buffer but the terminator.
void uiTextWidget::allocateGlyphs()
{
    memFree(MEM_GFX3D_SUBSYSTEM, m_glyphs);
    m_glyphs = nullptr;
    const int32_t passes = m_layered ? 2 : 1;
    m_desc.passCount = passes;
    // The test also keeps a capacity of 0 from wrapping in the subtraction. A capacity of 11 gives
    // 10 records, or 20 when layered; 0 or 1 leaves the store null.
    if (m_capacity > 1) {
        const size_t records = static_cast<size_t>(m_capacity - 1) * static_cast<size_t>(passes);
        const size_t bytes = checkedBytes(records, sizeof(gfxGlyphRecord));
        m_glyphs = static_cast<gfxGlyphRecord*>(memAlloc(MEM_GFX3D_SUBSYSTEM, bytes));
        memset(m_glyphs, 0, bytes);
    }
    m_desc.glyphs = m_glyphs;
    // The node's runs pointed into the old store: it must group again before it draws.
    m_desc.relayout = 1;
}

// n counts the terminator, so 1 stands for an empty text. The buffer only grows: with a capacity
// of 11, n = 6 keeps it and sets charCount to 5. Old characters are not preserved, and charCount
// already announces the new length, so the caller must write the characters next.
void uiTextWidget::resizeDisplay(size_t n)
{
    // The glyph count is a signed 32-bit field of the node.
    if (n - 1 > static_cast<size_t>(INT32_MAX))
        n = SIZE_MAX / sizeof(uint32_t);
    if (m_capacity < n) {
        memFree(MEM_OBJECT, m_display);
        m_display = static_cast<uint32_t*>(memAlloc(MEM_OBJECT, checkedBytes(n, sizeof(uint32_t))));
        // Updated before allocateGlyphs(), which sizes the glyph store from it.
        m_capacity = static_cast<uint32_t>(n);
        m_desc.chars = m_display;
        allocateGlyphs();
    }
    m_display[0] = 0;
    m_desc.charCount = static_cast<int32_t>(n - 1);
}

// ---- text ----

int uiTextWidget::setText(const uint32_t* text)
{
    if (!text) {
        showText(nullptr);
        memFree(MEM_OBJECT, m_sourceText);
        m_sourceText = nullptr;
        return 1;
    }
    // Copied before the old one goes: the text may be the source itself.
    uint32_t* copy = strCopyWide(text, MEM_OBJECT);
    memFree(MEM_OBJECT, m_sourceText);
    m_sourceText = copy;
    const size_t length = strLengthWide(copy);
    // The shortest match is four characters, such as "T(x)". "T()" has three and goes through the
    // ordinary translation below.
    if (length >= 4 && copy[0] == 'T' && copy[1] == '(' && copy[length - 1] == ')') {
        showVariable(copy);
        return 1;
    }
    StringTable* table = Application::stringTable();
    const uint32_t* translated = table ? table->translate(copy) : nullptr;
    // Without a table or a translation the source is shown as it stands.
    showText(translated ? translated : copy);
    return 1;
}

void uiTextWidget::showVariable(const uint32_t* text)
{
    char* utf8 = strToUtf8In(text, MEM_TEMPORARY);
    // Cutting at the last parenthesis keeps earlier ones in the name: "T(a(b))" yields "a(b)".
    // Likewise "T( score )" yields "score" once both ends are trimmed.
    char* close = strrchr(utf8, ')');
    if (close)
        *close = 0;
    char* name = utf8 + 2;
    while (isAsciiSpace(*name))
        ++name;
    size_t length = strlen(name);
    while (length > 0 && isAsciiSpace(name[length - 1]))
        name[--length] = 0;
    StringTable* table = Application::stringTable();
    if (!name[0] || !table)
        showText(nullptr);
    else
        showText(table->translateVariable(name));
    // Freed last, because name points into this buffer.
    memFree(MEM_TEMPORARY, utf8);
}

int uiTextWidget::setTranslatedText(const char* key)
{
    if (!key) {
        showText(nullptr);
        return 1;
    }
    StringTable* table = Application::stringTable();
    // With a table, a null translation blanks the widget, whereas setText() falls back to its
    // source. Without one the key itself is shown.
    if (table)
        showText(table->translate(key));
    else
        showTextUtf8(key);
    return 1;
}

// The result is cut to FORMAT_BUFFER_SIZE - 1 bytes. The caller owns the argument list and must
// end it, since vsnprintf() uses it up.
int uiTextWidget::formatAndShow(const char* format, va_list arguments)
{
    char buffer[FORMAT_BUFFER_SIZE];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(buffer, sizeof(buffer), format, arguments);
#pragma GCC diagnostic pop
    buffer[FORMAT_BUFFER_SIZE - 1] = 0;
    showTextUtf8(buffer);
    return 1;
}

int uiTextWidget::setTextf(const char* format, ...)
{
    if (!format)
        return 1;
    va_list arguments;
    va_start(arguments, format);
    formatAndShow(format, arguments);
    va_end(arguments);
    return 1;
}

// The format is encoded as UTF-8 for vsnprintf(), so a %s argument must be a char string, not a
// wide one.
int uiTextWidget::setTextfW(const uint32_t* format, ...)
{
    if (!format)
        return 1;
    char encoded[WIDE_FORMAT_BUFFER_SIZE];
    size_t used = 0;
    for (int i = 0; i < WIDE_FORMAT_BUFFER_SIZE && format[i]; ++i) {
        char bytes[6];
        const int n = strEncodeUtf8(format[i], bytes);
        // Only whole characters are taken, with one byte kept for the terminator: with two bytes
        // left, a two-byte character no longer fits.
        if (used + static_cast<size_t>(n) >= sizeof(encoded))
            break;
        memcpy(encoded + used, bytes, static_cast<size_t>(n));
        used += static_cast<size_t>(n);
    }
    encoded[used] = 0;
    va_list arguments;
    va_start(arguments, format);
    formatAndShow(encoded, arguments);
    va_end(arguments);
    return 1;
}

void uiTextWidget::showText(const uint32_t* text)
{
    if (!text || !text[0]) {
        resizeDisplay(1);
        // Nothing laid out, but the node must drop the runs of the old text.
        m_desc.relayout = 1;
        return;
    }
    const size_t length = strLengthWide(text);
    // Equal lengths are checked first, so the comparison stays within both texts. The test for a
    // count above zero also means m_display has been allocated.
    if (m_desc.charCount > 0 && static_cast<size_t>(m_desc.charCount) == length &&
        memcmp(text, m_display, length * sizeof(uint32_t)) == 0)
        return;
    // A text inside the display buffer would be overwritten or freed by the resize.
    uint32_t* own = nullptr;
    if (m_display && text >= m_display && text < m_display + m_capacity)
        text = own = strCopyWide(text, MEM_TEMPORARY);
    resizeDisplay(length + 1);
    memcpy(m_display, text, (length + 1) * sizeof(uint32_t));
    memFree(MEM_TEMPORARY, own);
    layout();
    m_state |= STATE_SIZE_CHANGED;
}

void uiTextWidget::copyProperties(const Object* other)
{
    uiVisualWidget::copyProperties(other);
    // "Text" is only the source; a text shown as given has none.
    if (other && other != this && other->getType()->isA(&s_type)) {
        const uiTextWidget* source = static_cast<const uiTextWidget*>(other);
        // A source that has never shown a text has a null display buffer, which showText() treats
        // as empty.
        if (!source->m_sourceText)
            showText(source->m_display);
    }
}

void uiTextWidget::showTextUtf8(const char* text)
{
    if (!text) {
        resizeDisplay(1);
        m_desc.relayout = 1;
        return;
    }
    // Decoded with the shared helper: a sequence cut short by the
    // terminator ends there, so nothing past the text is read.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t count = 0;
    bool same = true;
    // The first pass counts and compares without writing; i moves in bytes, count in characters.
    // The check against charCount comes first so that m_display is not read past its text.
    for (size_t i = 0; p[i]; ++count) {
        uint32_t c;
        i += static_cast<size_t>(strDecodeUtf8(p + i, &c));
        if (same && (count >= static_cast<size_t>(m_desc.charCount) || !m_display || m_display[count] != c))
            same = false;
    }
    // The count must match too: with "abc" shown and "ab" given, same stays true but 2 differs
    // from 3.
    if (same && count == static_cast<size_t>(m_desc.charCount))
        return;
    resizeDisplay(count + 1);
    size_t i = 0;
    // Decodes the same bytes again, so it yields exactly the count the buffer was sized for.
    for (size_t n = 0; n < count; ++n)
        i += static_cast<size_t>(strDecodeUtf8(p + i, &m_display[n]));
    m_display[count] = 0;
    if (count == 0) {
        m_desc.relayout = 1;
        return;
    }
    layout();
    m_state |= STATE_SIZE_CHANGED;
}

// ---- scene node ----

void uiTextWidget::applySceneNodeFlags()
{
    // The constructor leaves the clip rectangle zeroed; it is fetched anew on each call, ahead of
    // the base class's work.
    m_desc.clipRect = getClipRect();
    uiVisualWidget::applySceneNodeFlags();
}
