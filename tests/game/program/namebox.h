#pragma once

// Where two pictures of one screen, shown with a short name and with a long
// one, differ: all of it must lie inside the name's boxes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/game/program/programpictures.h"

struct NameBoxDifferences {
    std::vector<int> inside;  // in each box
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

// Each box is left, top, right, bottom of the 1024 x 768 interface: a
// screen may show the name in more than one.
inline NameBoxDifferences nameBoxDifferences(
    const ProgramPicture& a, const ProgramPicture& b, const std::vector<std::vector<int>>& boxes)
{
    NameBoxDifferences d;
    d.inside.assign(boxes.size(), 0);
    for (int y = 0; y < a.height && y < b.height; ++y)
        for (int x = 0; x < a.width && x < b.width; ++x) {
            if (!nameBoxPixelsDiffer(
                    a.pixels[static_cast<size_t>(y) * a.width + x], b.pixels[static_cast<size_t>(y) * b.width + x]))
                continue;
            const int ux = x * 1024 / a.width, uy = y * 768 / a.height;
            size_t in = 0;
            while (in < boxes.size() &&
                !(ux >= boxes[in][0] && ux < boxes[in][2] && uy >= boxes[in][1] && uy < boxes[in][3]))
                ++in;
            if (in < boxes.size()) {
                ++d.inside[in];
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
