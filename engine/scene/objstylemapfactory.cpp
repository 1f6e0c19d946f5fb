/*
 * Makes style maps and fills them from their files when the shared factory asks for one.
 */
#include "engine/scene/objstylemapfactory.h"

#include "engine/scene/objsubsystem.h"

objStyleMapFactory* objStyleMapFactory::s_get()
{
    objSubsystem* objects = objSubsystem::s_instance();
    return objects ? objects->styleMapFactory() : nullptr;
}

objStyleMap* objStyleMapFactory::create(const char*, FactoryParams*)
{
    return memNew(MEM_OBJECT, objStyleMap)();
}

int objStyleMapFactory::load(objStyleMap* map, const char* name, FactoryParams*)
{
    const int loaded = map->load(name);
    // Recorded before the result is tested, so a map that failed to load carries its name too.
    map->setAsset(name, loaded);
    if (!loaded)
        logError("Failed to load asset: '^B%s^^'\f", name ? name : "");
    return loaded;
}
