#pragma once

#include "engine/platform/memorymanager.h"

// The engine's manager: registers its 17 categories when built.
class enMainMemory : public MemoryManager {
public:
    enum { CATEGORY_COUNT = 17 };
    static const MemoryCategoryInfo s_categories[CATEGORY_COUNT];

    enMainMemory();

    // Bytes in use summed over the engine's categories.
    size_t getBytesInUse() const;
};
