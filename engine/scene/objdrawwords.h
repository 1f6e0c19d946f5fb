#pragma once

#include <cstdint>

#include "engine/platform/memorymanager.h"
#include "engine/runtime/objtype.h"

// Anchor values share one numbering: horizontal 0-3, vertical 0, 1, 4, 5.
enum uiAnchor : int8_t {
    UI_ANCHOR_ZERO = 0,
    UI_ANCHOR_CENTER = 1,
    UI_ANCHOR_LEFT = 2,
    UI_ANCHOR_RIGHT = 3,
    UI_ANCHOR_TOP = 4,
    UI_ANCHOR_BOTTOM = 5
};

enum uiBlendMode : int32_t { UI_BLEND_NONE = 0, UI_BLEND_BLEND = 1, UI_BLEND_ADD = 2, UI_BLEND_MUL = 3 };

enum uiTextureFormat : int32_t {
    UI_TEXFORMAT_RGB = 0,
    UI_TEXFORMAT_RGBA = 1,
    UI_TEXFORMAT_RGBA_FLOAT16 = 2,
    UI_TEXFORMAT_RGBA_FLOAT32 = 3
};

// The words widgets and effects write for anchors, blend modes and texture
// formats (custom value types); the interface's widgets name them as their own.
struct objDrawWords {
    static int s_gvcAnchorHorz_Read(void* value, const char* text);
    static char* s_gvcAnchorHorz_Write(const void* value);
    static int s_gvcAnchorVert_Read(void* value, const char* text);
    static char* s_gvcAnchorVert_Write(const void* value);
    static int s_gvcBlendMode_Read(void* value, const char* text);
    static char* s_gvcBlendMode_Write(const void* value);
    static int s_gvcTexFormat_Read(void* value, const char* text);
    static char* s_gvcTexFormat_Write(const void* value);
    // Support operations: one byte (anchors) or four (the others). A missing
    // value copies as 0 and compares before a present one.
    static void s_gvcCopyByte(void* target, const void* source);
    static void s_gvcCopyWord(void* target, const void* source);
    static int s_gvcCompareByte(const void* a, const void* b);
    static int s_gvcCompareWord(const void* a, const void* b);
    static void* s_gvcAlloc(MemoryCategory category);
    static void s_gvcFree(MemoryCategory category, void* value);

    static const gvCustomType s_anchorHorzType;
    static const gvCustomType s_anchorVertType;
    static const gvCustomType s_blendModeType;
    static const gvCustomType s_texFormatType;
};
