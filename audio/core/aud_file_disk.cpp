/*
 * Carries out the open, read, seek, cancel and close steps of a local disk file through the AUD_OS
 * file calls. One handle, mFp, ties them together: open fills it, the other steps work on it and
 * close clears it. Reads take turns on a lock shared through Global, except on the owner thread.
 */
#include "audio/core/aud_file_disk.h"

#include "audio/core/aud_global.h"
#include "audio/core/aud_string.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

AUD_RESULT DiskFile::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, 0x100, sizeof(*this));
    return File::getMemoryUsedImpl(tracker);
}

AUD_RESULT DiskFile::doOpen(const void* name, unsigned int* sourceSize)
{
    bool wide = isWideName();
    if (!name ||
        (wide ? AUD_strlenW(static_cast<const AUD_WCHAR*>(name)) : AUD_strlen(static_cast<const char*>(name))) == 0)
        return AUD_ERR_FILE_NOTFOUND;
    return AUD_OS_File_Open(name, "rb", wide ? 1 : 0, sourceSize, &mFp);
}

AUD_RESULT DiskFile::doClose()
{
    if (mFp)
        AUD_OS_File_Close(mFp);
    mFp = nullptr;
    return AUD_OK;
}

AUD_RESULT DiskFile::doRead(void* buffer, unsigned int size, unsigned int* bytesRead)
{
    // Background reads queue behind one another; the system's own thread
    // reads without waiting.
    AUD_OS_THREADID self = 0;
    AUD_OS_Thread_GetCurrentID(&self);
    AUD_OS_CRITICALSECTION* busy = (mOwnerThread && self == mOwnerThread) ? nullptr : Global::get()->diskBusyLock();
    if (busy)
        AUD_OS_CriticalSection_Enter(busy);
    unsigned int got = 0;
    AUD_RESULT r = AUD_OS_File_Read(mFp, buffer, size, &got);
    if (busy)
        AUD_OS_CriticalSection_Leave(busy);
    if (bytesRead)
        *bytesRead = got;
    // A short read that the system reports as a success becomes end of file, with the bytes still
    // counted: 1000 of 4096 asked for gives 1000 and AUD_ERR_FILE_EOF.
    if (r == AUD_OK && got < size)
        r = AUD_ERR_FILE_EOF;
    return r;
}

AUD_RESULT DiskFile::doSeek(unsigned int position)
{
    return AUD_OS_File_Seek(mFp, position);
}

AUD_RESULT DiskFile::doCancel()
{
    return AUD_OS_File_Cancel(mFp);
}

}  // namespace AUD
