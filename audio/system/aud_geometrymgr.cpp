/*
 * Answers occlusion queries against an empty world: both results come out as 0 for valid pointers.
 * The lock around the computation is made by the first query and freed by release.
 */
#include "audio/system/aud_geometrymgr.h"

#include "audio/core/aud_memorytracker.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

GeometryMgr::~GeometryMgr()
{
    release();
}

AUD_RESULT GeometryMgr::lineTest(const AUD_VECTOR* from, const AUD_VECTOR* to, float* direct, float* reverb)
{
    if (!from || !to || !direct || !reverb)
        return AUD_ERR_INVALID_PARAM;
    if (!mLock) {
        const AUD_RESULT result = AUD_OS_CriticalSection_Create(&mLock, false);
        if (result != AUD_OK)
            return result;
    }
    AUD_OS_CriticalSection_Enter(mLock);
    // Occlusion is 1 minus the product of the transmissions crossed; an
    // empty world crosses nothing.
    const float transmission = 1.0f;
    *direct = 1.0f - transmission;
    *reverb = 1.0f - transmission;
    AUD_OS_CriticalSection_Leave(mLock);
    return AUD_OK;
}

AUD_RESULT GeometryMgr::release()
{
    // Clearing the pointer afterwards lets the destructor release again without a double free, and
    // lets a later lineTest make a new lock.
    if (mLock)
        AUD_OS_CriticalSection_Free(mLock, false);
    mLock = nullptr;
    return AUD_OK;
}

AUD_RESULT GeometryMgr::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, MEMORY_BIT, sizeof(GeometryMgr));
    return AUD_OK;
}

}  // namespace AUD
