// The words of anchors, blend modes and texture formats in interface and
// effect files; the messages name the widget, where the words are used most.
#include "engine/scene/objdrawwords.h"

#include <cstring>
#include <strings.h>

#include "engine/common/str.h"
#include "engine/platform/log.h"

namespace {

// One word and its number. The same tables serve reading and writing, so a word added to a table
// works both ways.
struct Word {
    const char* word;
    int32_t value;
};

// The numbers repeat uiAnchor, uiBlendMode and uiTextureFormat and must change together with them.
// Each axis has its own table, so LEFT is refused as a vertical anchor although the numbering is
// shared.
static const Word kAnchorHorz[] = {{"ZERO", 0}, {"CENTER", 1}, {"LEFT", 2}, {"RIGHT", 3}};
static const Word kAnchorVert[] = {{"ZERO", 0}, {"CENTER", 1}, {"TOP", 4}, {"BOTTOM", 5}};
static const Word kBlendMode[] = {{"NONE", 0}, {"BLEND", 1}, {"ADD", 2}, {"MUL", 3}};
static const Word kTexFormat[] = {{"RGB", 0}, {"RGBA", 1}, {"RGBA_FLOAT16", 2}, {"RGBA_FLOAT32", 3}};

// Case is ignored, so "center" gives 1. Null or unknown text returns 0 and leaves *value as it
// was.
template <size_t N> int findWord(const Word (&table)[N], const char* text, int32_t* value)
{
    for (const Word& w : table)
        if (text && strcasecmp(w.word, text) == 0) {
            *value = w.value;
            return 1;
        }
    return 0;
}

// Returns the table's own literal, which must not be freed; writeValue() hands out a copy instead.
template <size_t N> const char* findValue(const Word (&table)[N], int32_t value)
{
    for (const Word& w : table)
        if (w.value == value)
            return w.word;
    return nullptr;
}

// A missing value reads as 0, which is ZERO in both anchor tables.
int8_t byteOf(const void* value)
{
    return value ? *static_cast<const int8_t*>(value) : 0;
}

// Copied bytewise, so the value need not be aligned.
int32_t wordOf(const void* value)
{
    int32_t v = 0;
    if (value)
        memcpy(&v, value, sizeof(v));
    return v;
}

// Parses into a local first, so an unknown word leaves the stored value unchanged. Only one byte
// is written, which keeps the fields next to an anchor intact: "RIGHT" stores the byte 3.
template <size_t N>
int readByte(const Word (&table)[N], void* value, const char* text, const char* method, const char* kind)
{
    int32_t v = 0;
    if (!findWord(table, text, &v)) {
        logError("uiWidget::%s(): Unknown %s value: ^R%s^^!\f", method, kind, text ? text : "");
        return 0;
    }
    *static_cast<int8_t*>(value) = static_cast<int8_t>(v);
    return 1;
}

// The four-byte counterpart of readByte(), for blend modes and texture formats; here too a bad
// word changes nothing.
template <size_t N> int readWord(const Word (&table)[N], void* value, const char* text, const char* method)
{
    int32_t v = 0;
    if (!findWord(table, text, &v)) {
        logError("uiWidget::%s(): Unknown Type value: ^R%s^^!\f", method, text ? text : "");
        return 0;
    }
    memcpy(value, &v, sizeof(v));
    return 1;
}

// The result is a new string in Main Memory that the caller must free. A number without a word,
// such as 2 for a vertical anchor, is logged and gives null.
template <size_t N> char* writeValue(const Word (&table)[N], int32_t value, const char* method, const char* kind)
{
    const char* word = findValue(table, value);
    if (!word) {
        logError("uiWidget::%s(): Unknown %s value: ^R%d^^!\f", method, kind, value);
        return nullptr;
    }
    return strCopy(word, MEM_MAIN);
}

// With a missing and b present this gives 0 - 1 = -1; two missing values are equal. Present values
// are compared rather than subtracted, as a 32-bit difference could overflow.
template <class T> int compareValues(const void* a, const void* b, T (*get)(const void*))
{
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    const T x = get(a), y = get(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

int objDrawWords::s_gvcAnchorHorz_Read(void* value, const char* text)
{
    return readByte(kAnchorHorz, value, text, "s_gvcAnchorHorz_Read", "AnchorHorz");
}

char* objDrawWords::s_gvcAnchorHorz_Write(const void* value)
{
    return writeValue(kAnchorHorz, byteOf(value), "s_gvcAnchorHorz_Write", "AnchorHorz");
}

int objDrawWords::s_gvcAnchorVert_Read(void* value, const char* text)
{
    return readByte(kAnchorVert, value, text, "s_gvcAnchorVert_Read", "AnchorVert");
}

char* objDrawWords::s_gvcAnchorVert_Write(const void* value)
{
    return writeValue(kAnchorVert, byteOf(value), "s_gvcAnchorVert_Write", "AnchorVert");
}

int objDrawWords::s_gvcBlendMode_Read(void* value, const char* text)
{
    return readWord(kBlendMode, value, text, "s_gvcBlendMode_Read");
}

char* objDrawWords::s_gvcBlendMode_Write(const void* value)
{
    return writeValue(kBlendMode, wordOf(value), "s_gvcBlendMode_Write", "Type");
}

int objDrawWords::s_gvcTexFormat_Read(void* value, const char* text)
{
    return readWord(kTexFormat, value, text, "s_gvcTexFormat_Read");
}

char* objDrawWords::s_gvcTexFormat_Write(const void* value)
{
    return writeValue(kTexFormat, wordOf(value), "s_gvcTexFormat_Write", "Type");
}

void objDrawWords::s_gvcCopyByte(void* target, const void* source)
{
    *static_cast<int8_t*>(target) = byteOf(source);
}

void objDrawWords::s_gvcCopyWord(void* target, const void* source)
{
    // Goes through a local, so a missing source stores 0 and neither address needs alignment.
    const int32_t v = wordOf(source);
    memcpy(target, &v, sizeof(v));
}

int objDrawWords::s_gvcCompareByte(const void* a, const void* b)
{
    return compareValues<int8_t>(a, b, byteOf);
}

int objDrawWords::s_gvcCompareWord(const void* a, const void* b)
{
    return compareValues<int32_t>(a, b, wordOf);
}

// The slot starts at 0, which is a valid word in each table: ZERO, NONE or RGB.
void* objDrawWords::s_gvcAlloc(MemoryCategory category)
{
    // One slot serves both sizes.
    int32_t* slot = static_cast<int32_t*>(memAlloc(category, sizeof(int32_t)));
    *slot = 0;
    return slot;
}

// The category has to be the one the slot was allocated with.
void objDrawWords::s_gvcFree(MemoryCategory category, void* value)
{
    memFree(category, value);
}

// Each type must pair its reader with the copy of the same width. Anchors are single bytes, and
// s_gvcCopyWord would overwrite the three bytes behind one.
const gvCustomType objDrawWords::s_anchorHorzType = {
    "HorizontalAnchorType", s_gvcAnchorHorz_Read, s_gvcAnchorHorz_Write, s_gvcCopyByte, s_gvcAlloc, s_gvcFree};
const gvCustomType objDrawWords::s_anchorVertType = {
    "VerticalAnchorType", s_gvcAnchorVert_Read, s_gvcAnchorVert_Write, s_gvcCopyByte, s_gvcAlloc, s_gvcFree};
const gvCustomType objDrawWords::s_blendModeType = {
    "BlendMode", s_gvcBlendMode_Read, s_gvcBlendMode_Write, s_gvcCopyWord, s_gvcAlloc, s_gvcFree};
const gvCustomType objDrawWords::s_texFormatType = {
    "TextureFormat", s_gvcTexFormat_Read, s_gvcTexFormat_Write, s_gvcCopyWord, s_gvcAlloc, s_gvcFree};
