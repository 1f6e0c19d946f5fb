#pragma once

#include <cstdint>

#include "engine/platform/gvfileiter.h"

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

    static void s_release(AssetKind kind, int32_t* handle);

private:
    const char* m_className;
    GVFileIter* m_cursor;
};
