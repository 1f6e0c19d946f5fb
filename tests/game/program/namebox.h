#pragma once

// Where two pictures of one screen, shown with a short name and with a long
// one, differ: all of it must lie inside the name's box.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/game/program/programpictures.h"

struct NameBoxDifferences {
    int inside = 0;
    int outside = 0;
    // Where the differences outside lie, in interface units.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

// Small shifts of colour (scaling, blending) are no difference.
inline bool nameBoxPixelsDiffer(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 24)
            return true;
    return false;
}

// The box is left, top, right, bottom of the 1024 x 768 interface.
inline NameBoxDifferences nameBoxDifferences(
    const ProgramPicture& a, const ProgramPicture& b, const std::vector<int>& box)
{
    NameBoxDifferences d;
    for (int y = 0; y < a.height && y < b.height; ++y)
        for (int x = 0; x < a.width && x < b.width; ++x) {
            if (!nameBoxPixelsDiffer(
                    a.pixels[static_cast<size_t>(y) * a.width + x], b.pixels[static_cast<size_t>(y) * b.width + x]))
                continue;
            const int ux = x * 1024 / a.width, uy = y * 768 / a.height;
            if (ux >= box[0] && ux < box[2] && uy >= box[1] && uy < box[3]) {
                ++d.inside;
            } else {
                ++d.outside;
                d.left = std::min(d.left, ux);
                d.right = std::max(d.right, ux);
                d.top = std::min(d.top, uy);
                d.bottom = std::max(d.bottom, uy);
            }
        }
    return d;
}
