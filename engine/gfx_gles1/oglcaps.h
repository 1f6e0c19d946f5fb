#pragma once

#include <cstdint>

// The "Graphics" capabilities the OpenGL ES 1 renderer reports beyond the
// ones every driver shares (gfxCaps); filled by the master renderer's checkCaps.
struct oglCaps {
    int32_t matrixStackProjection;
    int32_t matrixStackModelView;
    int32_t matrixStackTexture;
    int32_t textureMaxWidth;
    int32_t textureMaxHeight;
    int32_t textureMaxStages;
    int32_t stageCounts[3];
    bool textureMipmapDisable;
    bool allow16BitInteger;
    bool allow32BitInteger;
    bool allow16BitFloat;
    bool allow32BitFloat;
    bool anisotropicFiltering;
    float anisotropyMax;
    int32_t maxLights;
    bool multipleTexCoordSets;
    bool unused[2];
};

oglCaps& oglGetCaps();
