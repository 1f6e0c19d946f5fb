#pragma once

#include <cstdint>

// A smooth path read from a ".obj" text file's vertices and its line or
// face list, sampled by distance along Catmull-Rom segments.
class objSpline {
public:
    enum { NAME_SIZE = 256 };

    objSpline();
    ~objSpline();

    objSpline(const objSpline&) = delete;
    objSpline& operator=(const objSpline&) = delete;

    // → 1/0 (a file without vertices fails).
    int _load(const char* path);
    void clear();
    // Within a segment the parameter grows with the distance, so the speed
    // along the curve follows the parameter. A negative distance leaves the
    // point as it was.
    void getPoint(float distance, float* point) const;

    int32_t segmentCount() const { return m_segments; }
    float totalLength() const { return m_totalLength; }
    bool closed() const { return m_closed; }
    float segmentLength(int32_t i) const { return m_lengths[i]; }
    const float* controlPoint(int32_t i) const { return m_points + 3 * i; }

    char name[NAME_SIZE];
    uint8_t loaded;

private:
    struct Working;

    void _build(const Working& work);
    static void curvePoint(const float* p, float t, float* out);
    static float _segmentLength(const float* p, float t0, float t1, int depth);

    int32_t m_segments;
    float* m_points;  // (segments + 3) × xyz, a phantom point at each end
    float* m_lengths;  // per segment
    float m_totalLength;
    bool m_closed;
};
