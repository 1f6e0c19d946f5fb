#pragma once

#include <cstddef>

#include "engine/platform/memorymanager.h"

// Input objects live in "Main Memory"; plain new and delete, and memNew with
// that category, all come and go through it.
struct inpMainMemory {
    static void* operator new(size_t size) { return memAlloc(MEM_MAIN, size); }
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void* block) { memFree(MEM_MAIN, block); }
    static void operator delete(void*, void*) { }
};
