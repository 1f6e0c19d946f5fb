/*
 * Finds the shared spline factory through the running object subsystem and hands that subsystem
 * the factory's table.
 */
#include "engine/scene/objsplinefactory.h"

objSplineFactory* objSplineFactory::s_get()
{
    objSubsystem* objects = objSubsystem::s_instance();
    return objects ? static_cast<objSplineFactory*>(objects->splineFactory()) : nullptr;
}

void objSplineFactory::s_link()
{
    objSubsystem::s_setSplineFactory(link<objSplineFactory>());
}
