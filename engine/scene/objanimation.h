#pragma once

#include <cstdint>

class File;

// One named float track of an animation.
struct objAnimTrack {
    char* name;  // Main Memory
    uint32_t components;
    uint32_t firstValue;  // sum of the component counts of the tracks before it
};

// An animation file in memory: named float tracks sampled at a fixed rate.
// Shared by name through objAnimFactory.
class objAnimation {
public:
    objAnimation();
    virtual ~objAnimation();

    objAnimation(const objAnimation&) = delete;
    objAnimation& operator=(const objAnimation&) = delete;

    // The factory's reload query: parameters always count as changed.
    virtual int needsReload() const { return 1; }
    // → 1, or 0 with the animation left empty.
    virtual int load(const char* path);
    void clear();

    uint32_t trackCount() const { return m_trackCount; }
    const objAnimTrack* track(uint32_t index) const { return index < m_trackCount ? &m_tracks[index] : nullptr; }
    uint32_t widestTrack() const { return m_widestTrack; }
    uint32_t frameCount() const { return m_frameCount; }
    // Values of one frame: all tracks' components, track by track (none
    // when the tracks have no components).
    const float* frame(uint32_t index) const { return m_frames && index < m_frameCount ? m_frames[index] : nullptr; }
    uint32_t valuesPerFrame() const { return m_valuesPerFrame; }
    float rate() const { return m_rate; }
    float duration() const { return m_duration; }

    // Common asset head, set by the factory.
    enum { NAME_SIZE = 256 };
    char name[NAME_SIZE];
    uint8_t loaded;

private:
    // → null when read, else why the file is refused.
    const char* readBody(File* file, long size);

    uint32_t m_trackCount;
    objAnimTrack* m_tracks;
    uint32_t m_widestTrack;
    uint32_t m_frameCount;
    float m_rate;
    float m_duration;
    float** m_frames;
    uint32_t m_valuesPerFrame;
};
