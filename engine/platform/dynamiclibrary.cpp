/*
 * Holds the module base class and a mutex-guarded linked list of libraries to delete at exit.
 * Registration pushes at the head, so destroyAll deletes the newest library first. It empties the
 * list as it goes, and a second call finds nothing to do.
 */
#include "engine/platform/dynamiclibrary.h"

#include <cstdio>

#include "engine/platform/memorymanager.h"
#include "engine/platform/mutex.h"

namespace {

struct ExitNode {
    DynamicLibrary* library;
    ExitNode* next;
};

ExitNode* s_exitList = nullptr;

Mutex& exitListMutex()
{
    static Mutex s_mutex;
    return s_mutex;
}

}  // namespace

DynamicLibrary::DynamicLibrary(const char* name) : m_reserved(0)
{
    std::snprintf(m_name, sizeof(m_name), "%s", name ? name : "");
}

DynamicLibrary::~DynamicLibrary() { }

void DynamicLibrary::registerForExit(DynamicLibrary* library)
{
    if (!library)
        return;
    MutexLock lock(exitListMutex());
    // Duplicates are not checked: a library registered twice would be deleted twice, so register
    // each one once and leave its deletion to the list.
    ExitNode* node = static_cast<ExitNode*>(memAlloc(MEM_MAIN, sizeof(ExitNode)));
    node->library = library;
    node->next = s_exitList;
    s_exitList = node;
}

void DynamicLibrary::destroyAll()
{
    MutexLock lock(exitListMutex());
    while (s_exitList) {
        ExitNode* node = s_exitList;
        s_exitList = node->next;
        memDelete(MEM_MAIN, node->library);
        memFree(MEM_MAIN, node);
    }
}

int DynamicLibrary::exitListCount()
{
    MutexLock lock(exitListMutex());
    int count = 0;
    for (ExitNode* node = s_exitList; node; node = node->next)
        ++count;
    return count;
}
