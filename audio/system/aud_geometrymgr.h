#ifndef AUD_GEOMETRYMGR_H
#define AUD_GEOMETRYMGR_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_memoryreporter.h"

struct AUD_OS_CRITICALSECTION;

namespace AUD {

// The occlusion geometry of a system's 3D world. Nothing in this library
// creates geometry, so the world stays empty and every line is clear; the
// occlusion thread that would serve per-channel requests never starts.
class GeometryMgr : public MemoryReporter {
public:
    static const unsigned int MEMORY_BIT = 0x100000;

    GeometryMgr() = default;
    ~GeometryMgr() override;

    // How much the world blocks the segment from..to (0 nothing, 1 all).
    AUD_RESULT lineTest(const AUD_VECTOR* from, const AUD_VECTOR* to, float* direct, float* reverb);
    AUD_RESULT release();
    AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) override;

    bool hasChanged() const { return mChanged; }
    // The system's update clears it once it has looked.
    void clearChanged() { mChanged = false; }

private:
    bool mChanged = true;
    [[maybe_unused]] float mWorldSize = 1000.0f;
    AUD_OS_CRITICALSECTION* mLock = nullptr;
};

}  // namespace AUD

#endif
