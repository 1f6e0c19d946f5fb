#pragma once

#include <cstdint>

class gamePath;

enum { PATH_ENTRY_ACTIVE = 0x01 };

// The level's record for one path: where the vise spawns and the middle
// stretch lies, as fractions of the path and, once the path is loaded, in
// path units.
struct gamePathEntry {
    float viseSpawnFraction;
    float midStartFraction;
    float midEndFraction;
    float minScale;
    float maxScale;
    float viseSpawnDistance;
    float midStartDistance;
    float midEndDistance;
    uint8_t flags;
    gamePath* path;
};
