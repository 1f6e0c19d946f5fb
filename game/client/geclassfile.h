#pragma once

#include <cstdint>

#include "engine/platform/gvfileiter.h"

class gfxSprite;

// A play-field visual class's resource file, read by its s_init. The file
// is named by a plain path or by a GVF global of the data set that holds a
// file reference; a missing global counts as a file that does not load.
// Missing keys leave the defaults; only a file that does not load and an
// asset that is named but cannot be acquired are failures.
class geClassFile {
public:
    enum { LAYER_NAME_SIZE = 256 };
    enum AssetKind { SPRITE = 0, FONT = 1, EFFECT = 2 };

    // The path a name stands for, or null (logged under the class's name).
    static const char* s_resolve(const char* className, const char* fileOrGlobal);

    geClassFile(const char* className, const char* fileOrGlobal);
    ~geClassFile();

    geClassFile(const geClassFile&) = delete;
    geClassFile& operator=(const geClassFile&) = delete;

    int isLoaded() const { return m_cursor != nullptr; }
    GVFileIter* cursor() { return m_cursor; }

    // String values of the group "SceneLayers" under the current group;
    // names[i] is left empty when keys[i] (an SG_ key) is missing.
    int readSceneLayers(const char* const* keys, char (*names)[LAYER_NAME_SIZE], int count);
    // The asset named by key in the current group into handle; -1 when the
    // key is missing. → 0 when the name is there but cannot be acquired.
    int acquire(const char* key, AssetKind kind, int32_t* handle);

    // A sprite with what the visuals need of it: the pixel size of its first
    // frame and the frame count of its first sub-animation. A named sprite
    // that cannot be acquired or is not loaded fails (→ 0); a missing key
    // leaves the handle -1 and the outputs untouched.
    int acquireSprite(const char* key, int32_t* handle, float* size = nullptr, int32_t* frames = nullptr);
    // Entering and leaving a group; → 0 when it is missing.
    int enter(const char* group);
    void leave();

    static void s_release(AssetKind kind, int32_t* handle);
    // The loaded sprite (or font) of a handle, else null.
    static const gfxSprite* s_sprite(int32_t handle);
    // Frame count of the named sub-animation of the first animation; 0 when absent.
    static int32_t s_subAnimFrames(int32_t handle, const char* name, int32_t* index = nullptr);

private:
    const char* m_className;
    GVFileIter* m_cursor;
};
