#pragma once

#include <cstdint>

struct gfxGeometryBatch;

// What one recorded draw needs of the fixed-function state, decided from
// its material: blending only where the result differs from the source,
// the alpha test where whole texels are see-through, texturing only with a
// texture. Draws that cannot show are skipped.
struct oglDrawPlan {
    bool visible;  // false: nothing of it reaches the picture
    bool blending;
    bool alphaTest;
    bool textured;
    bool covers;  // opaque, unclipped, one quad over the whole area
    bool exact;  // one upright quad whose texels land one to one on whole pixels
    bool white;  // every vertex colour is opaque white: the texels are the colours
};

// vertices: the batch's buffer (36-byte vertices: position, float colour,
// texture coordinates); mode: the blend mode in effect for it; area: the
// view area it draws into (left, top, right, bottom in view units), or null
// where that is not known; pixelScale: pixels per view unit (0: not known).
oglDrawPlan oglPlanDraw(
    const gfxGeometryBatch& batch, const float* vertices, uint32_t mode, const float* area, float pixelScale = 0.0f);
