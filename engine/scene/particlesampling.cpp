/*
 * Draws random points inside boxes and shells, and carries points through a matrix. Both samplers
 * list the axes that have an extent, then treat one axis as a signed distance and several axes as
 * a random direction scaled by one random fraction. The draws come from the generator of
 * objEffectItem, so each call advances that shared state.
 */
#include "engine/scene/particlesampling.h"

#include <cmath>

#include "engine/platform/random.h"
#include "engine/scene/objeffectitem.h"

namespace particle {

namespace {

// This is 2^-32, which scales a 32-bit draw to 0..1; the largest draws round up to exactly 1.0 as
// floats.
const float UNIT_FRACTION = 2.3283064e-10f;
const float TWO_PI = 6.2831855f;
const float PI = 3.1415927f;

// The unit direction over the axes listed (one to three of them).
void direction(const int* axes, int count, float* d)
{
    d[0] = d[1] = d[2] = 0.0f;
    const float theta = unit() * TWO_PI;
    if (count == 2) {
        d[axes[0]] = std::cos(theta);
        d[axes[1]] = std::sin(theta);
        return;
    }
    // Both callers handle a single axis themselves, so three axes arrive here. Phi is uniform in
    // angle, not in area, so directions gather towards the z axis.
    const float phi = unit() * PI;
    d[0] = std::cos(theta) * std::sin(phi);
    d[1] = std::sin(theta) * std::sin(phi);
    d[2] = std::cos(phi);
}

// Negated two times in three.
float signed3(float v)
{
    return randomNext(objEffectItem::s_random()) % 3 == 0 ? v : -v;
}

}  // namespace

float unit()
{
    return static_cast<float>(randomNext(objEffectItem::s_random())) * UNIT_FRACTION;
}

void boxPoint(const float* min, const float* max, float* out)
{
    float c[3], h[3];
    int axes[3], count = 0;
    for (int i = 0; i < 3; ++i) {
        c[i] = (min[i] + max[i]) * 0.5f;
        h[i] = (max[i] - min[i]) * 0.5f;
        // Flat axes are left out, so a flat box is sampled as a disc or a line; with no extent at
        // all the result is the centre.
        if (h[i] != 0.0f)
            axes[count++] = i;
        out[i] = c[i];
    }
    if (count == 0)
        return;
    if (count == 1) {
        const int i = axes[0];
        const float range[2] = {0.0f, h[i]};
        out[i] += signed3(objEffectItem::s_randomRange(range));
        return;
    }
    float d[3];
    direction(axes, count, d);
    // One fraction serves all axes, which keeps the point on the ray along d. A box from (0,0,0)
    // to (4,2,0) has centre (2,1,0) and half sizes (2,1,0); d = (1,0,0) and f = 0.5 give (3,1,0).
    const float f = unit();
    for (int i = 0; i < 3; ++i)
        out[i] += d[i] * h[i] * f;
}

void shellPoint(const float* centre, const float* inner, const float* outer, float* out, float* offset)
{
    int axes[3], count = 0;
    for (int i = 0; i < 3; ++i) {
        offset[i] = 0.0f;
        // Only the outer radius decides whether an axis counts; with none, the offset stays zero
        // and the point is the centre.
        if (outer[i] != 0.0f)
            axes[count++] = i;
    }
    if (count == 1) {
        const int i = axes[0];
        const float range[2] = {inner[i], outer[i]};
        offset[i] = signed3(objEffectItem::s_randomRange(range));
    } else if (count > 1) {
        float d[3];
        direction(axes, count, d);
        const float f = unit();
        for (int i = 0; i < 3; ++i) {
            // Blends from the inner to the outer surface along d: with radii 2 and 6, d = 1 and f
            // = 0.25 the offset is 3.
            const float a = d[i] * inner[i], b = d[i] * outer[i];
            offset[i] = a + (b - a) * f;
        }
    }
    for (int i = 0; i < 3; ++i)
        out[i] = centre[i] + offset[i];
}

void transform(const float* m, const float* p, float* out)
{
    // The results wait in locals until all three are done, so p and out may be the same array.
    float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    float z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    // Zero is skipped as well as 1, since dividing by it would give no finite point.
    if (m[15] != 1.0f && m[15] != 0.0f) {
        x /= m[15];
        y /= m[15];
        z /= m[15];
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float length3(const float* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace particle
