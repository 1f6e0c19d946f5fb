/*
 * Loads a sprite or font document, or a single image, into textures and a tree of animations,
 * sub-animations and frames, and answers lookups in that tree. load picks the route by file
 * extension. The document route reads settings first, then textures, then animations, because
 * textures are acquired with the settings and frames take their pixel size from the textures. Each
 * level of groups is walked twice, once to count and allocate and once to fill. Array counts are
 * set as soon as their arrays exist, so unload can free a tree that failed half way, and load
 * calls it on failure.
 */
#include "engine/gfx/gfxsprite.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/gfx/gfxresource.h"
#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/gfx/gfxtexture.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

namespace {

// The whole texture as left, top, right, bottom, used for single images and for frames without a
// "Rect".
const float FULL_RECT[4] = {0, 0, 1, 1};

gfxResourceManager* resources()
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    return gfx ? gfx->resourceManager() : nullptr;
}

// Zeroed sprite memory; null for a count of 0.
template <class T> T* allocZeroed(int32_t count)
{
    // Callers rely on the zeroes: unload skips pointers that were not filled in yet, and an empty
    // sub-animation has a frame count of 0.
    if (count <= 0)
        return nullptr;
    const size_t bytes = sizeof(T) * static_cast<size_t>(count);
    void* block = memAlloc(MEM_GFX3D_SUBSYSTEM, bytes);
    if (block)
        std::memset(block, 0, bytes);
    return static_cast<T*>(block);
}

void freeBlock(void* block)
{
    if (block)
        memFree(MEM_GFX3D_SUBSYSTEM, block);
}

bool named(const char* name, const char* what)
{
    return name && strcasecmp(name, what) == 0;
}

bool isReserved(const char* name)
{
    return named(name, "Default");
}

void copyName(char* out, size_t size, const char* name)
{
    std::snprintf(out, size, "%s", name ? name : "");
}

// UTF-8 lead bytes below each limit: the continuation bytes that follow
// and the bits of the lead that are kept.
const struct {
    unsigned limit;
    int follow;
    unsigned mask;
} UTF8_LEADS[] = {
    {0xC0, 0, 0xFF}, {0xE0, 1, 0x1F}, {0xF0, 2, 0x0F}, {0xF8, 3, 0x07}, {0xFC, 4, 0x03}, {0x100, 5, 0x01}};

// The first UTF-8 sequence of the text; a sequence cut short by the end of
// the text keeps the bits it has.
int32_t decodeFirstCharacter(const char* text)
{
    // For the bytes C3 A9 the lead is below 0xE0, so one byte follows and the mask leaves 3; (3 <<
    // 6) | 0x29 gives 0xE9. The last limit, 0x100, is above every byte value, so the search for
    // the row ends inside the table.
    const uint8_t lead = static_cast<uint8_t>(text[0]);
    int kind = 0;
    while (lead >= UTF8_LEADS[kind].limit)
        ++kind;
    uint32_t code = lead & UTF8_LEADS[kind].mask;
    for (int i = 1; i <= UTF8_LEADS[kind].follow && text[i]; ++i)
        code = (code << 6) | (static_cast<uint8_t>(text[i]) & 0x3Fu);
    return static_cast<int32_t>(code);
}

bool isAnimGroup(const GVFileIter& cursor)
{
    return named(cursor.groupType(), "Anim");
}

bool isSubAnimGroup(const GVFileIter& cursor)
{
    return named(cursor.groupType(), "SubAnim");
}

bool isFrameGroup(const GVFileIter& cursor)
{
    // Frames are known by their group name, while the other two kinds go by group type.
    return named(cursor.groupName(), "Frame");
}

// Counts the child groups of the kind, the reserved name refused with
// reserved(name), and tells when any child is named "Char"; → the count, or
// -1 when the cursor could not get back to the group.
template <class Reserved>
int32_t countChildren(GVFileIter& cursor, bool (*kind)(const GVFileIter&), Reserved reserved, bool* anyChar = nullptr)
{
    int32_t count = 0;
    // Without children the cursor has not moved down, so there is no endGroup to match.
    if (!cursor.firstGroup())
        return 0;
    do {
        // Tested before the kind, so a "Char" child of whatever type counts.
        if (anyChar && named(cursor.groupName(), "Char"))
            *anyChar = true;
        // In a do-while loop, continue still evaluates the condition, so the cursor moves on to
        // the next group.
        if (!kind(cursor))
            continue;
        if (isReserved(cursor.groupName()))
            reserved(cursor.groupName());
        else
            ++count;
    } while (cursor.nextGroup());
    return cursor.endGroup() ? count : -1;
}

// Visits the first count children that countChildren counted, with their
// slot numbers; a visit gives 1 to go on, 0 to go on after a failure, -1
// to stop after one. A reserved name is skipped: what follows it still
// loads. → 1 when every visit succeeded and the cursor got back.
template <class Visit> int walkChildren(GVFileIter& cursor, int32_t count, bool (*kind)(const GVFileIter&), Visit visit)
{
    if (!cursor.firstGroup())
        return 0;
    int result = 1;
    int32_t slot = 0;
    do {
        // Must skip exactly what countChildren skipped, or the slots would no longer fit the array
        // allocated from its count.
        if (!kind(cursor) || isReserved(cursor.groupName()))
            continue;
        if (slot == count)
            break;
        // A visit that gives 0 makes the whole walk fail, yet the remaining groups are still
        // visited, so one load reports the problems of all of them.
        const int step = visit(slot++);
        if (step != 1)
            result = 0;
        if (step < 0)
            break;
    } while (cursor.nextGroup());
    // Reached after an early stop as well, so the caller gets its cursor back on the group it
    // started from.
    return cursor.endGroup() ? result : 0;
}

}  // namespace

int gfxSprite::load(const char* name)
{
    // Sprite objects are reused by the factory: start from a clean one.
    unload();
    // Only borrowed from the caller for the messages logged during loading, hence set back to an
    // empty string before returning.
    m_name = name ? name : "";
    const char* dot = std::strrchr(m_name, '.');
    // "hud.spr" and "hud.font" are read as documents; "hud.tga", or a name without a dot, is taken
    // as the path of one image.
    const bool file = dot && (strcasecmp(dot, ".spr") == 0 || strcasecmp(dot, ".font") == 0);
    const int result = file ? _loadFile(m_name) : _loadSingleImage(m_name);
    if (result)
        loaded = true;
    else
        unload();
    m_name = "";
    return result;
}

int gfxSprite::_loadFile(const char* name)
{
    GVFileIter cursor(name, GVFileIter::READ);
    if (!cursor.isLoaded() && cursor.load(1) != 1) {
        cursor.clear();  // a document that half parsed is not kept as loaded
        return 0;
    }
    const char* dot = std::strrchr(name, '.');
    // Fonts start with mipmaps on. This comes before the "Mipmap" value is read, so the document
    // can still turn them off.
    if (strcasecmp(dot, ".font") == 0)
        mipmap = true;
    cursor.valueBool("Filter", &filter, filter);
    cursor.valueBool("Mipmap", &mipmap, mipmap);
    int32_t shaderFile = -1;
    cursor.valueFile("PixelShader", &shaderFile, nullptr);
    // A shader that cannot be acquired does not fail the load.
    if (shaderFile != -1) {
        const char* path = File::getPath(shaderFile);
        gfxResourceManager* manager = resources();
        if (path && manager)
            pixelShader = manager->acquireShader(path, GFX_RESOURCE_PIXEL_SHADER);
    }
    // Must come before the animations: _loadFrames checks each texture index against textureCount,
    // and _setFrame reads the texture's size.
    if (!_allocateTextures(cursor))
        return 0;
    return _loadAnimations(cursor);
}

int gfxSprite::_allocateTextureArrays(int32_t count)
{
    textureIds = allocZeroed<int32_t>(count);
    if (!textureIds) {
        logError("gfxSprite::_allocateTextures(): ^RSprite ^B%s^^ Out of memory (txId)^^\f", m_name);
        return 0;
    }
    textures = allocZeroed<gfxTexture*>(count);
    if (!textures) {
        logError("gfxSprite::_allocateTextures(): ^RSprite ^B%s^^ Out of memory (txCache)^^\f", m_name);
        return 0;
    }
    // -1 marks a slot without a texture. Left zeroed, a slot whose texture failed to load would
    // have unload release resource 0.
    for (int32_t i = 0; i < count; ++i)
        textureIds[i] = -1;
    // Set last, so that unload does not release ids from an array that was not filled.
    textureCount = count;
    return 1;
}

int gfxSprite::_allocateTextures(GVFileIter& cursor)
{
    char key[32];
    int32_t count = 0;
    // Numbers must run on from 0 without a gap: with Material_0, Material_1 and Material_3 the
    // count is 2 and the last one is not read.
    for (;; ++count) {
        std::snprintf(key, sizeof(key), "Material_%d", count);
        if (!cursor.hasValue(key))
            break;
        // No sprite can hold more textures than the resource manager has records.
        if (count == gfxResourceManager::MAX_RESOURCES) {
            logWarning("gfxSprite::_allocateTextures(): ^RSprite ^B%s^^ specifies too many textures.^^\f", m_name);
            return 0;
        }
    }
    if (count == 0) {
        logWarning("gfxSprite::_allocateTextures(): ^RSprite ^B%s^^ specifies no textures.^^\f", m_name);
        return 0;
    }
    if (!_allocateTextureArrays(count))
        return 0;
    for (int32_t i = 0; i < count; ++i) {
        std::snprintf(key, sizeof(key), "Material_%d", i);
        int32_t fileId = -1;
        cursor.valueFile(key, &fileId, nullptr);
        _loadTexture(i, File::getPath(fileId));
    }
    return 1;
}

// A texture that fails to load leaves its slot at -1 and null, and the sprite still loads. Frames
// that use the slot get a pixel size of 0. An acquired id is held until unload releases it.
void gfxSprite::_loadTexture(int index, const char* path)
{
    gfxResourceManager* manager = resources();
    const int32_t id = manager && path ? manager->acquireTexture(path, filter, mipmap) : -1;
    if (id == -1) {
        logWarning("gfxSprite::_loadTexture(): ^RSprite ^B%s^^ failed to load texture[ %d ]: ^Y%s^^^^\f", m_name, index,
            path ? path : "");
        return;
    }
    textureIds[index] = id;
    textures[index] = static_cast<gfxTexture*>(manager->getResource(id));
    if (!textures[index])
        logWarning("gfxSprite::_loadTexture(): ^RSprite ^B%s^^ failed to cache texture pointer[ %d ]: ^Y%s^^^^\f",
            m_name, index, path);
}

// Gives an image the same shape as a document, with one animation, one sub-animation and one
// frame, so that lookups with indices 0, 0, 0 work on both.
int gfxSprite::_loadSingleImage(const char* name)
{
    if (!_allocateTextureArrays(1))
        return 0;
    _loadTexture(0, name);
    anims = allocZeroed<gfxSpriteAnim>(1);
    gfxSpriteSubAnim* sub = allocZeroed<gfxSpriteSubAnim>(1);
    gfxSpriteFrame* frames = allocZeroed<gfxSpriteFrame>(1);
    if (anims) {
        animCount = 1;
        anims[0].subAnims = sub;
        anims[0].subAnimCount = sub ? 1 : 0;
    }
    if (sub) {
        sub->frames = frames;
        sub->frameCount = frames ? 1 : 0;
    }
    if (!anims || !sub || !frames) {
        // What is not linked into the animations is not freed by unload.
        if (!anims)
            freeBlock(sub);
        if (!anims || !sub)
            freeBlock(frames);
        logError("gfxSprite::_loadAnimations(): ^RSprite ^B%s^^ Out of memory.^^\f", m_name);
        return 0;
    }
    _setFrame(frames[0], 0, FULL_RECT);
    return 1;
}

// The texture index must already be in range. A rect of 0.25, 0, 0.75, 0.5 on a texture of 256 by
// 128 has an extent of 0.5 by 0.5 and a pixel size of 128 by 64. Without a texture description the
// pixel size is 0 but the extent stays right.
void gfxSprite::_setFrame(gfxSpriteFrame& frame, int32_t texture, const float* rect) const
{
    frame.texture = texture;
    std::memcpy(frame.rect, rect, sizeof(frame.rect));
    frame.extent[0] = rect[2] - rect[0];
    frame.extent[1] = rect[3] - rect[1];
    const gfxTexture* object = textures ? textures[texture] : nullptr;
    const gfxTextureDesc* desc = object ? object->textureDesc() : nullptr;
    frame.pixelSize[0] = desc ? frame.extent[0] * static_cast<float>(desc->width) : 0.0f;
    frame.pixelSize[1] = desc ? frame.extent[1] * static_cast<float>(desc->height) : 0.0f;
}

int gfxSprite::_loadAnimations(GVFileIter& cursor)
{
    const int32_t count = countChildren(cursor, isAnimGroup, [this](const char* name) {
        logWarning("gfxSprite::_loadAnimations(): ^RSprite ^B%s^^ Anim name '%s' is a reserved name, and cannot be "
                   "used.^^\f",
            m_name, name);
    });
    if (count < 0) {
        logError("gfxSprite::_loadAnimations(): ^RSprite ^B%s^^ Corrupt file.^^\f", m_name);
        return 0;
    }
    if (count == 0) {
        logWarning("gfxSprite::_loadAnimations(): ^RSprite ^B%s^^ Specifies no animations.^^\f", m_name);
        return 0;
    }
    anims = allocZeroed<gfxSpriteAnim>(count);
    if (!anims) {
        logError("gfxSprite::_loadAnimations(): ^RSprite ^B%s^^ Out of memory.^^\f", m_name);
        return 0;
    }
    // Set before the animations are filled, so that unload also frees the sub-animations of a load
    // that fails part way.
    animCount = count;
    return walkChildren(cursor, count, isAnimGroup, [&](int32_t slot) {
        gfxSpriteAnim& anim = anims[slot];
        copyName(anim.name, sizeof(anim.name), cursor.groupName());
        if (_loadSubAnims(cursor, anim))
            return 1;
        logWarning("gfxSprite::_loadAnimations(): ^RSprite ^B%s^^ Failed to load subAnim for anim: ^Y%s^^.^^\f", m_name,
            anim.name);
        return 0;
    });
}

int gfxSprite::_loadSubAnims(GVFileIter& cursor, gfxSpriteAnim& anim)
{
    bool font = false;
    const int32_t count = countChildren(
        cursor, isSubAnimGroup,
        [this, &anim](const char* name) {
            logWarning("gfxSprite::_loadSubAnims(): ^RSprite ^B%s^^:^B%s^^ SubAnim name '%s' is a reserved name, and "
                       "cannot be used.^^\f",
                m_name, anim.name, name);
        },
        &font);
    if (count < 0) {
        logError("gfxSprite::_loadSubAnims(): ^RSprite ^B%s^^:^B%s^^ Corrupt file.^^\f", m_name, anim.name);
        return 0;
    }
    if (count == 0) {
        logWarning("gfxSprite::_allocateSubAnims(): ^RSprite ^B%s^^:^B%s^^ Specifies no sub animations.^^\f", m_name,
            anim.name);
        return 0;
    }
    anim.subAnims = allocZeroed<gfxSpriteSubAnim>(count);
    if (!anim.subAnims) {
        logError("gfxSprite::_allocateSubAnims(): ^RSprite ^B%s^^:^B%s^^ Out of memory (SubAnimData)^^\f", m_name,
            anim.name);
        return 0;
    }
    anim.subAnimCount = count;
    // One child named "Char" makes the whole animation a font: every sub-animation is then read as
    // a character and gets no name of its own.
    if (font) {
        anim.fontTable = allocZeroed<gfx::FontTable>(1);
        if (!anim.fontTable) {
            logError("gfxSprite::_loadSubAnims(): ^RSprite ^B%s^^:^B%s^^ Out of memory (gfx::FontTable)^^\f", m_name,
                anim.name);
            return 0;
        }
    }
    return walkChildren(cursor, count, isSubAnimGroup, [&](int32_t slot) {
        gfxSpriteSubAnim& sub = anim.subAnims[slot];
        gfxFontChar* character = nullptr;
        if (font) {
            // A character that cannot be read leaves its slot with no frames, for which frame
            // returns null. The others keep their slot numbers, which their subAnim fields refer
            // to.
            character = _readFontChar(cursor, anim, slot);
            if (!character) {
                logWarning("gfxSprite::_loadSubAnims(): ^RSprite ^B%s^^:^B%s^^ Failed to read font char: ^Y%d^^^^\f",
                    m_name, anim.name, slot);
                return 1;  // the character is left out, the font stays
            }
        } else {
            copyName(sub.name, sizeof(sub.name), cursor.groupName());
        }
        if (_loadFrames(cursor, sub, character))
            return 1;
        logWarning("gfxSprite::_loadSubAnims(): ^RSprite ^B%s^^:^B%s^^ Failed to load frames for subAnim: ^Y%s^^^^\f",
            m_name, anim.name, cursor.groupName());
        return 0;
    });
}

gfxFontChar* gfxSprite::_readFontChar(GVFileIter& cursor, gfxSpriteAnim& anim, int slot)
{
    char text[32];
    if (cursor.indexedStringBuffer(0, text, sizeof(text), nullptr) != GVFileIter::READ) {
        logWarning("gfxSprite::_readFontChar(): ^RSprite ^B%s:%s:%s^^ Missing parameter: ^Y%d^^^^\f", m_name, anim.name,
            cursor.groupName(), 0);
        return nullptr;
    }
    gfxFontChar* character = allocZeroed<gfxFontChar>(1);
    if (!character) {
        logError("gfxSprite::_readFontChar(): ^RSprite ^B%s:%s:%s^^ Out of memory.^^\f", m_name, anim.name,
            cursor.groupName());
        return nullptr;
    }
    character->codePoint = decodeFirstCharacter(text);
    character->subAnim = slot;
    character->width = character->height = 1.0f;
    // The low eight bits choose the bucket, so 0x41 and 0x141 share one and have to be told apart
    // by codePoint. New characters go in front, so of two with the same code point the later one
    // is met first. From here on unload frees the character through its chain.
    gfxFontChar*& bucket = anim.fontTable->buckets[static_cast<uint32_t>(character->codePoint) & 0xFF];
    character->next = bucket;
    bucket = character;
    return character;
}

int gfxSprite::_loadFrames(GVFileIter& cursor, gfxSpriteSubAnim& sub, gfxFontChar* character)
{
    // The callback is empty because a group named "Frame" cannot carry the reserved name as well.
    const int32_t count = countChildren(cursor, isFrameGroup, [](const char*) {});
    if (count < 0)
        return 0;
    if (count == 0) {
        logWarning("gfxSprite::_allocateFrames(): ^RSprite ^B%s^^ SubAnim:^B%s^^ specifies no frames.^^\f", m_name,
            cursor.groupName());
        return 0;
    }
    sub.frames = allocZeroed<gfxSpriteFrame>(count);
    if (!sub.frames) {
        logError("gfxSprite::_allocateFrames(): ^RSprite ^B%s^^ Out of memory (FrameData)^^\f", m_name);
        return 0;
    }
    sub.frameCount = count;
    const int result = walkChildren(cursor, count, isFrameGroup, [&](int32_t slot) {
        // A bad frame stops the walk with -1. That fails the sub-animation, and through the walks
        // above it the whole load.
        int32_t texture = 0;
        if (!cursor.valueInt32("Material", &texture, 0))
            return -1;
        if (texture < 0 || texture >= textureCount) {
            logWarning("gfxSprite::_loadFrames(): ^RSprite ^B%s^^ frame specifies out of range texture: ^Y%d^^^^\f",
                m_name, texture);
            return -1;
        }
        float rect[4];
        cursor.valueFloatArray("Rect", 4, rect, FULL_RECT);
        _setFrame(sub.frames[slot], texture, rect);
        return 1;
    });
    // A character takes its size from the first frame alone, replacing the 1 by 1 set in
    // _readFontChar. If that frame's texture is missing, the size becomes 0.
    if (result && character) {
        character->width = sub.frames[0].pixelSize[0];
        character->height = sub.frames[0].pixelSize[1];
    }
    return result;
}

// Can be called on an empty or half-built sprite, since each level is guarded by its pointer and
// count. Without a resource manager the ids are not released, but the memory is still freed.
void gfxSprite::unload()
{
    gfxResourceManager* manager = resources();
    if (manager) {
        manager->release(pixelShader);
        for (int32_t i = 0; textureIds && i < textureCount; ++i)
            manager->release(textureIds[i]);
    }
    freeBlock(textureIds);
    freeBlock(textures);
    for (int32_t a = 0; anims && a < animCount; ++a) {
        gfxSpriteAnim& anim = anims[a];
        for (int32_t s = 0; anim.subAnims && s < anim.subAnimCount; ++s)
            freeBlock(anim.subAnims[s].frames);
        freeBlock(anim.subAnims);
        if (anim.fontTable) {
            for (gfxFontChar* chain : anim.fontTable->buckets)
                while (chain) {
                    // Read before the block that holds it is freed.
                    gfxFontChar* next = chain->next;
                    freeBlock(chain);
                    chain = next;
                }
            freeBlock(anim.fontTable);
        }
    }
    freeBlock(anims);
    // Pointers and counts are cleared together, so a second unload finds nothing to free and the
    // lookups below answer null or -1.
    textureIds = nullptr;
    textures = nullptr;
    anims = nullptr;
    textureCount = animCount = 0;
    pixelShader = -1;
    loaded = false;
    // A reused object must not keep the last asset's settings (a font's mipmap).
    filter = true;
    mipmap = false;
}

// Each index is checked against the counts of its own level, so callers may pass unset values such
// as -1. The pointer leads into the sprite's own array and is valid until the next load or unload.
const gfxSpriteFrame* gfxSprite::frame(int a, int s, int f) const
{
    if (a < 0 || a >= animCount || !anims)
        return nullptr;
    const gfxSpriteAnim& anim = anims[a];
    if (s < 0 || s >= anim.subAnimCount || !anim.subAnims)
        return nullptr;
    const gfxSpriteSubAnim& sub = anim.subAnims[s];
    if (f < 0 || f >= sub.frameCount || !sub.frames)
        return nullptr;
    return &sub.frames[f];
}

// Also null when the frame is valid but its texture failed to load. The frame must come from this
// sprite, since its index is looked up in this sprite's textures.
gfxTexture* gfxSprite::frameTexture(const gfxSpriteFrame* frame) const
{
    if (!frame || !textures || frame->texture < 0 || frame->texture >= textureCount)
        return nullptr;
    return textures[frame->texture];
}

int gfxSprite::findSubAnim(int a, const char* name, int32_t* frameCount) const
{
    if (a < 0 || a >= animCount || !anims || !name)
        return -1;
    const gfxSpriteAnim& anim = anims[a];
    int found = -1;
    // "Default" stands for the first sub-animation whatever that one is called, which is why the
    // loader refuses it as a group name.
    if (isReserved(name)) {
        found = anim.subAnimCount > 0 ? 0 : -1;
    } else {
        for (int32_t s = 0; s < anim.subAnimCount && found == -1; ++s)
            if (named(anim.subAnims[s].name, name))
                found = s;
    }
    // The caller's frameCount is left untouched when nothing was found.
    if (found != -1 && frameCount)
        *frameCount = anim.subAnims[found].frameCount;
    return found;
}
