#pragma once

namespace pa {

// The device the program runs as: a tablet or a phone, at scale 1 or 2.
// Bounds are the portrait size in points; pixels are points times scale.
class Screen {
public:
    enum Idiom { IDIOM_PHONE = 0, IDIOM_PAD = 1 };

    // The default is a tablet at scale 1 (768 x 1024 points).
    static void setDevice(Idiom idiom, float scale);
    static Idiom idiom();
    static float scale();
    static void bounds(int* width, int* height);
};

}  // namespace pa
