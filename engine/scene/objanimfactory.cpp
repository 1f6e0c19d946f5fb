/*
 * Connects animation objects to the shared factory: load() fills an object and records its name,
 * and unload() empties it for reuse.
 */
#include "engine/scene/objanimfactory.h"

#include <cstring>

objAnimation* objAnimFactory::create(const char*, FactoryParams*)
{
    return memNew(MEM_OBJECT, objAnimation)();
}

int objAnimFactory::load(objAnimation* animation, const char* name, FactoryParams*)
{
    animation->loaded = animation->load(name) ? 1 : 0;
    if (!animation->loaded) {
        logError("Failed to load asset: '^B%s^^'\f", name ? name : "");
        return 0;
    }
    // The name is stored only after a successful load, cut to NAME_SIZE - 1 characters if longer.
    strncpy(animation->name, name ? name : "", objAnimation::NAME_SIZE - 1);
    animation->name[objAnimation::NAME_SIZE - 1] = 0;
    return 1;
}

// A collected slot keeps its object for the next asset; its data goes now.
void objAnimFactory::unload(objAnimation* animation)
{
    animation->clear();
    animation->loaded = 0;
    animation->name[0] = 0;
}
