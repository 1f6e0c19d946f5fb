/*
 * Turns the times of a thread's passes into a smoothed percentage. Each pass calls stampInAt, then
 * setPausedAt in pairs around waits, then stampOutAt, which closes the measurement and updates the
 * usage.
 */
#include "audio/core/aud_timestamp.h"

#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {
uint64_t now()
{
    uint64_t us = 0;
    AUD_OS_Time_GetUs(&us);
    return us;
}
}  // namespace

void TimeStamp::stampIn()
{
    stampInAt(now());
}

void TimeStamp::setPaused(bool paused)
{
    setPausedAt(paused, now());
}

void TimeStamp::stampOut(int smoothingPercent)
{
    stampOutAt(smoothingPercent, now());
}

void TimeStamp::stampInAt(uint64_t t)
{
    mIn = t;
    mActive = true;
}

void TimeStamp::setPausedAt(bool paused, uint64_t t)
{
    if (!mActive)
        return;
    if (paused) {
        // Nested pauses count once: only the outermost pair marks the start and adds its time.
        if (mPauseDepth == 0)
            mPauseStart = t;
        ++mPauseDepth;
    } else if (mPauseDepth > 0) {
        if (--mPauseDepth == 0) {
            mPauseEnd = t;
            mPausedUs += mPauseEnd - mPauseStart;  // unsigned: wrap-safe
        }
    }
    mLastPause = paused;
}

void TimeStamp::stampOutAt(int smoothingPercent, uint64_t t)
{
    mOut = t;
    float d = static_cast<float>(smoothingPercent) / 100.0f;
    // The first pass has no earlier end to measure from, so its period is 0 and the test on scale
    // below avoids a division by zero.
    uint64_t elapsed = mLastOut ? t - mLastOut : 0;
    mPeriod = mPeriod * d + static_cast<float>(elapsed);
    mBusy *= d;
    uint64_t busy = t - mIn;
    busy = busy > mPausedUs ? busy - mPausedUs : 0;
    float scale = mPeriod * (1.0f - d);
    if (scale > 0.0f)
        mBusy += static_cast<float>(busy) * 100.0f / scale;
    // With smoothing 0, passes ending 10000 us apart and 3000 us long with 500 us paused give 2500
    // * 100 / 10000 = 25.
    mUsage = mBusy * (1.0f - d);
    mLastOut = t;
    mPausedUs = 0;
    mPauseDepth = 0;
    mActive = false;
}

AUD_RESULT TimeStamp::getCPUUsage(float* usage) const
{
    if (!usage)
        return AUD_ERR_INVALID_PARAM;
    *usage = mUsage;
    return AUD_OK;
}

}  // namespace AUD
