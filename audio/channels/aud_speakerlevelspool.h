#ifndef AUD_SPEAKERLEVELSPOOL_H
#define AUD_SPEAKERLEVELSPOOL_H

#include "audio/core/aud_common.h"

namespace AUD {

class MemoryTracker;

// Level matrices of speaker-level panning, one entry per system channel.
// Matrices are recycled rather than freed: a freed one is only marked
// unused and handed out again, zeroed.
class SpeakerLevelsPool {
public:
    SpeakerLevelsPool() = default;
    virtual ~SpeakerLevelsPool();
    SpeakerLevelsPool(const SpeakerLevelsPool&) = delete;
    SpeakerLevelsPool& operator=(const SpeakerLevelsPool&) = delete;

    virtual AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker);
    virtual AUD_RESULT getMemoryUsed(MemoryTracker* tracker);

    // Sizes the pool: entries, and floats per matrix.
    void configure(int entries, int speakers, int inputChannels);
    // A zeroed matrix: 43 without memory, 33 when every entry is in use.
    AUD_RESULT alloc(float** matrix);
    // A matrix the pool does not hold is ignored.
    AUD_RESULT free(const float* matrix);
    AUD_RESULT release();

private:
    struct Entry {
        unsigned int inUse;
        float* matrix;
    };

    bool mCounted = false;
    Entry* mEntries = nullptr;
    int mNumEntries = 0;
    int mSpeakers = 0;
    int mInputChannels = 0;

    unsigned int matrixBytes() const;
};

}  // namespace AUD

#endif
