#pragma once

#include "engine/platform/memorymanager.h"

// The engine's manager: registers its 17 categories when built.
class enMainMemory : public MemoryManager {
public:
    enum { CATEGORY_COUNT = 17 };
    // Freed bytes between two hand-backs of the C library's free pages. Any
    // will do: the driver frees its textures and per-frame memory straight
    // to the C library, so a screen change leaves pages to hand back even
    // when few of ours went (asked only between screens, a trim costs no
    // frame of play).
    static const size_t kSystemTrimInterval = 1;
    static const MemoryCategoryInfo s_categories[CATEGORY_COUNT];

    enMainMemory();

    // A run without a display draws its frames on the calling thread; done
    // when the manager is built, before any driver starts.
    static void limitRasteriserThreads();

    // Bytes in use summed over the engine's categories.
    size_t getBytesInUse() const;
};
