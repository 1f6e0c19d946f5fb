#pragma once

#include "engine/scene/objassetfactory.h"
#include "engine/scene/objpalette.h"

// Palettes (colour ramps from an image row) shared by file path.
class objPaletteFactory : public objAssetFactory<objPalette, &objPalette::load> {
public:
    objPaletteFactory() : objAssetFactory("objPaletteFactory") { }

    // The running object subsystem's factory, or null.
    static objPaletteFactory* s_get();
    // Hands the object subsystem the table that makes the factory.
    static void s_link();
};
