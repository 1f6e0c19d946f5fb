#pragma once

// out = a * b for 4x4 column-major matrices (element 4 * column + row).
// Every input is read before out is written, so out may alias a or b.
inline void mat4Multiply(float* out, const float* a, const float* b)
{
    float r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            r[4 * c + row] =
                a[row] * b[4 * c] + a[4 + row] * b[4 * c + 1] + a[8 + row] * b[4 * c + 2] + a[12 + row] * b[4 * c + 3];
    for (int i = 0; i < 16; ++i)
        out[i] = r[i];
}
