#ifndef AUD_MEMORYREPORTER_H
#define AUD_MEMORYREPORTER_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_memorytracker.h"

namespace AUD {

// Count-once memory reports: a report walks the object graph twice, first
// without a tracker (re-arming every object), then with one (each object
// adds its bytes once however many parents reach it).
class MemoryReporter {
public:
    virtual ~MemoryReporter() = default;

    AUD_RESULT getMemoryUsed(MemoryTracker* tracker)
    {
        if (tracker && mMemoryCounted)
            return AUD_OK;
        AUD_RESULT r = getMemoryUsedImpl(tracker);
        if (r != AUD_OK)
            return r;
        mMemoryCounted = tracker != nullptr;
        return AUD_OK;
    }
    virtual AUD_RESULT getMemoryUsedImpl(MemoryTracker* tracker) = 0;

private:
    bool mMemoryCounted = false;
};

}  // namespace AUD

#endif
