/*
 * Looks up the running object subsystem's palette factory and gives that subsystem the means to
 * make one.
 */
#include "engine/scene/objpalettefactory.h"

objPaletteFactory* objPaletteFactory::s_get()
{
    objSubsystem* objects = objSubsystem::s_instance();
    return objects ? static_cast<objPaletteFactory*>(objects->paletteFactory()) : nullptr;
}

void objPaletteFactory::s_link()
{
    objSubsystem::s_setPaletteFactory(link<objPaletteFactory>());
}
