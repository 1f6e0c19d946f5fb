#pragma once

#include <cstdint>

// The draws and transforms the particle emitter and its particles share.
namespace particle {

// A unit fraction from the engine's generator.
float unit();
// A point of the segment, ellipse or ellipsoid inscribed in the box.
void boxPoint(const float* min, const float* max, float* out);
// A point of the shell between the radii around the centre; the offset
// from the centre is written too.
void shellPoint(const float* centre, const float* inner, const float* outer, float* out, float* offset);
// p through a 4x4 world matrix (translation in 12-14, divided by m15 when not 1).
void transform(const float* m, const float* p, float* out);
float length3(const float* v);

}  // namespace particle
