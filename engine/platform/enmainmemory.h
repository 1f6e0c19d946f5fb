#pragma once

#include "engine/platform/memorymanager.h"

// The engine's manager: registers its 17 categories when built.
class enMainMemory : public MemoryManager {
public:
    enum { CATEGORY_COUNT = 17 };
    // Freed bytes between two hand-backs of the C library's free pages.
    static const size_t kSystemTrimInterval = 16u << 20;
    static const MemoryCategoryInfo s_categories[CATEGORY_COUNT];

    enMainMemory();

    // A run without a display draws its frames on the calling thread; done
    // when the manager is built, before any driver starts.
    static void limitRasteriserThreads();

    // Bytes in use summed over the engine's categories.
    size_t getBytesInUse() const;
};
