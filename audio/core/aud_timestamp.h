#ifndef AUD_TIMESTAMP_H
#define AUD_TIMESTAMP_H

#include <cstdint>

#include "audio/core/aud_common.h"

namespace AUD {

// Measures the CPU share of a thread's work: stampIn at the start of a pass,
// stampOut at its end; paused sections are left out of the busy time.
class TimeStamp {
public:
    void stampIn();
    void setPaused(bool paused);
    void stampOut(int smoothingPercent);
    AUD_RESULT getCPUUsage(float* usage) const;

    // With an explicit clock, for callers that already read it.
    void stampInAt(uint64_t now);
    void setPausedAt(bool paused, uint64_t now);
    void stampOutAt(int smoothingPercent, uint64_t now);

private:
    uint64_t mIn = 0;
    uint64_t mOut = 0;
    uint64_t mPauseStart = 0;
    uint64_t mPauseEnd = 0;
    uint64_t mLastOut = 0;
    float mBusy = 0.0f;
    float mPeriod = 0.0f;
    float mUsage = 0.0f;
    bool mLastPause = false;
    uint64_t mPausedUs = 0;
    int mPauseDepth = 0;
    bool mActive = false;
};

}  // namespace AUD

#endif
