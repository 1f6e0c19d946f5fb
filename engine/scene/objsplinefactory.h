#pragma once

#include "engine/scene/objassetfactory.h"
#include "engine/scene/objspline.h"

// Splines (paths from ".obj" files) shared by file path.
class objSplineFactory : public objAssetFactory<objSpline, &objSpline::_load> {
public:
    objSplineFactory() : objAssetFactory("objSplineFactory") { }

    // The running object subsystem's factory, or null.
    static objSplineFactory* s_get();
    // Hands the object subsystem the table that makes the factory.
    static void s_link();
};
