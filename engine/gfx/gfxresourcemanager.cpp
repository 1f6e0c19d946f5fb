#include "engine/gfx/gfxresourcemanager.h"

int gfxResourceManager::acquireShader(const char* name, int type)
{
    (void)name;
    (void)type;
    return -1;
}

void gfxResourceManager::release(int index)
{
    (void)index;
}

gfxResource* gfxResourceManager::getResource(int index) const
{
    (void)index;
    return nullptr;
}
