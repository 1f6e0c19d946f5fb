#pragma once

#include <cstdint>

// A colour ramp from the first row of an image, sampled by a fraction.
class objPalette {
public:
    enum { NAME_SIZE = 256 };

    objPalette();
    ~objPalette();

    objPalette(const objPalette&) = delete;
    objPalette& operator=(const objPalette&) = delete;

    // → 1/0; a name without extension tries each registered image kind.
    int load(const char* path);
    void clear();
    // t = 0 gives the first entry, 1 and above the last; between entries the
    // neighbours blend, and below 0 the first two extrapolate.
    void getColour(float t, float* rgb) const;

    int32_t count() const { return m_count; }

    char name[NAME_SIZE];
    uint8_t loaded;

private:
    float* m_entries;  // count × {red, green, blue}
    int32_t m_count;
};
