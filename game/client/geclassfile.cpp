/*
 * Turns the names in a visual class's resource file into asset handles. The constructor resolves
 * the path and loads the file; it keeps a cursor only after a load that worked, and the reading
 * methods treat a null cursor as nothing to read. They share that one cursor, so a key is looked
 * up in whichever group was entered last. Acquired handles belong to the caller, who returns them
 * through s_release; the destructor frees the cursor alone.
 */
#include "game/client/geclassfile.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/scene/objscene.h"

// Text that is not an identifier comes back as the caller's own pointer. An identifier must name a
// global of file type with an id of zero or more.
const char* geClassFile::s_resolve(const char* className, const char* fileOrGlobal)
{
    if (!fileOrGlobal || !fileOrGlobal[0])
        return nullptr;
    if (!gvFile::isIdentifier(fileOrGlobal))
        return fileOrGlobal;
    const gvValue* global = gvFile::findGlobal(fileOrGlobal);
    if (!global || global->type != GVT_FILE || global->data.fileId < 0) {
        logError("%s::s_init(): No file in the global ^B%s^^.\f", className, fileOrGlobal);
        return nullptr;
    }
    return File::getPath(global->data.fileId);
}

geClassFile::geClassFile(const char* className, const char* fileOrGlobal) : m_className(className), m_cursor(nullptr)
{
    const char* path = s_resolve(className, fileOrGlobal);
    if (!path)
        return;
    GVFileIter* cursor = memNew(MEM_MAIN, GVFileIter)(path, GVFileIter::READ);
    if (!cursor)
        return;
    // The failed cursor is deleted here and m_cursor stays null, which is what isLoaded reports.
    if (cursor->load(0) != 1) {
        logError("%s::s_init(): Failed to load ^B%s^^.\f", className, path);
        memDelete(MEM_MAIN, cursor);
        return;
    }
    m_cursor = cursor;
}

geClassFile::~geClassFile()
{
    if (m_cursor)
        memDelete(MEM_MAIN, m_cursor);
}

int geClassFile::readSceneLayers(const char* const* keys, char (*names)[LAYER_NAME_SIZE], int count)
{
    // Cleared before the group is looked for, so a missing group leaves empty names and still
    // returns 1; only a file that is not loaded returns 0.
    for (int i = 0; i < count; ++i)
        names[i][0] = '\0';
    if (!m_cursor || !m_cursor->beginGroup("SceneLayers"))
        return m_cursor != nullptr;
    for (int i = 0; i < count; ++i)
        m_cursor->valueStringBuffer(keys[i], names[i], LAYER_NAME_SIZE, "");
    m_cursor->endGroup();
    return 1;
}

int geClassFile::acquire(const char* key, AssetKind kind, int32_t* handle)
{
    *handle = -1;
    char name[LAYER_NAME_SIZE];
    if (!m_cursor || !m_cursor->hasValue(key))
        return 1;
    m_cursor->valueStringBuffer(key, name, sizeof(name), "");
    if (!name[0])
        return 1;
    // Class effects are played by handle many times over and live as long
    // as the class: they are pinned in the factory, so no instance can use
    // up the class's reference.
    char pinned[LAYER_NAME_SIZE + 8];
    // The prefix is matched without regard to case and not added twice: "boom" becomes
    // "cache:boom", "Cache:boom" stays.
    if (kind == EFFECT && strncasecmp(name, "cache:", 6) != 0) {
        snprintf(pinned, sizeof(pinned), "cache:%s", name);
        memcpy(name, pinned, sizeof(name) - 1);
        name[sizeof(name) - 1] = 0;
    }
    *handle = kind == EFFECT ? objScene::s_acquireEffect(name)
        : kind == FONT       ? objScene::s_acquireFont(name)
                             : objScene::s_acquireSprite(name);
    if (*handle < 0) {
        logError("%s::s_init(): Cannot acquire ^B%s^^.\f", m_className, name);
        return 0;
    }
    return 1;
}

void geClassFile::s_release(AssetKind kind, int32_t* handle)
{
    // A handle of -1 is skipped and a released one is set to -1, so releasing twice gives back one
    // reference.
    if (*handle < 0)
        return;
    if (kind == EFFECT)
        objScene::s_releaseEffect(*handle);
    else if (kind == FONT)
        objScene::s_releaseFont(*handle);
    else
        objScene::s_releaseSprite(*handle);
    *handle = -1;
}

int geClassFile::acquireSprite(const char* key, int32_t* handle, float* size, int32_t* frames)
{
    if (!acquire(key, SPRITE, handle))
        return 0;
    if (*handle < 0)
        return 1;
    const gfxSprite* sprite = s_sprite(*handle);
    const gfxSpriteFrame* first = sprite ? sprite->frame(0, 0, 0) : nullptr;
    // The reference just acquired is given back, so a caller that gets 0 holds nothing.
    if (!first) {
        logError("%s::s_init(): Sprite ^B%s^^ is not loaded.\f", m_className, key);
        s_release(SPRITE, handle);
        return 0;
    }
    if (size) {
        size[0] = first->pixelSize[0];
        size[1] = first->pixelSize[1];
    }
    if (frames)
        *frames = sprite->anims[0].subAnims[0].frameCount;
    return 1;
}

int geClassFile::enter(const char* group)
{
    // Call leave only after this returned 1: leave ends a group whenever a file is loaded.
    return (m_cursor && m_cursor->beginGroup(group)) ? 1 : 0;
}

void geClassFile::leave()
{
    if (m_cursor)
        m_cursor->endGroup();
}

const gfxSprite* geClassFile::s_sprite(int32_t handle)
{
    const gfxSprite* sprite = handle >= 0 ? gfxSceneGraph::s_resolveSprite(handle) : nullptr;
    // Requiring an animation lets acquireSprite read anims[0].
    return (sprite && sprite->loaded && sprite->animCount > 0) ? sprite : nullptr;
}

int32_t geClassFile::s_subAnimFrames(int32_t handle, const char* name, int32_t* index)
{
    const gfxSprite* sprite = s_sprite(handle);
    int32_t count = 0;
    // A negative index means absent; it is passed on through index, and the count is then reported
    // as 0.
    const int found = sprite ? sprite->findSubAnim(0, name, &count) : -1;
    if (index)
        *index = found;
    return found >= 0 ? count : 0;
}
