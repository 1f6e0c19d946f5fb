/*
 * Routes file operations to host functions, trying the sound's own callbacks before the system's.
 * Opening obtains the handle and user data that later calls pass back, then seeks to zero to learn
 * whether the source can seek. With an asynchronous reader present, seeks do nothing and requests
 * go straight to the host; otherwise requests take the base class's path.
 */
#include "audio/core/aud_file_user.h"

namespace AUD {

void UserFile::setCallbacks(const AUD_FILE_CALLBACKS* own, const AUD_FILE_CALLBACKS* system)
{
    // Both tables are copied, so the caller's structures need not outlive the call.
    mOwn = own ? *own : AUD_FILE_CALLBACKS();
    mSystem = system ? *system : AUD_FILE_CALLBACKS();
}

AUD_RESULT UserFile::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, 0x100, sizeof(*this));
    return File::getMemoryUsedImpl(tracker);
}

AUD_RESULT UserFile::doOpen(const void* name, unsigned int* sourceSize)
{
    AUD_FILE_OPENCALLBACK open = pick(&AUD_FILE_CALLBACKS::open);
    if (open) {
        AUD_RESULT r = open(static_cast<const char*>(name), isWideName() ? 1 : 0, sourceSize, &mHandle, &mUserData);
        if (r != AUD_OK)
            return r;
    }
    // Reached only when the open callback succeeded or is absent. A refused open does not set it,
    // while a failed seek below still leaves the handle for doClose to give back.
    mHostOpen = true;
    // A source that cannot seek is accepted and read strictly in order.
    AUD_RESULT r = doSeek(0);
    if (r == AUD_ERR_FILE_COULDNOTSEEK) {
        clearFlags(FLAG_SEEKABLE);
        return AUD_OK;
    }
    return r;
}

AUD_RESULT UserFile::doClose()
{
    AUD_FILE_CLOSECALLBACK close = pick(&AUD_FILE_CALLBACKS::close);
    if (close && mHostOpen)
        close(mHandle, mUserData);
    mHostOpen = false;
    return AUD_OK;
}

AUD_RESULT UserFile::doRead(void* buffer, unsigned int size, unsigned int* bytesRead)
{
    AUD_FILE_READCALLBACK read = pick(&AUD_FILE_CALLBACKS::read);
    if (!read)
        return AUD_OK;
    return read(mHandle, buffer, size, bytesRead, mUserData);
}

AUD_RESULT UserFile::doSeek(unsigned int position)
{
    // Asynchronous requests carry their own offsets.
    if (pick(&AUD_FILE_CALLBACKS::asyncread))
        return AUD_OK;
    AUD_FILE_SEEKCALLBACK seek = pick(&AUD_FILE_CALLBACKS::seek);
    return seek ? seek(mHandle, position, mUserData) : AUD_OK;
}

AUD_RESULT UserFile::doReadAsync(FileReadRequest* request)
{
    request->handle = mHandle;
    AUD_FILE_ASYNCREADCALLBACK async = pick(&AUD_FILE_CALLBACKS::asyncread);
    if (!async)
        return File::doReadAsync(request);
    // Stored before the call because the host may answer before it returns; a later store could
    // erase that answer.
    request->result.store(AUD_ERR_NOTREADY, std::memory_order_release);
    AUD_RESULT r = async(request, mUserData);
    if (r != AUD_OK) {
        // A refused request is never answered; without this the reader would
        // wait for it until cancelled.
        AUD_RESULT pending = AUD_ERR_NOTREADY;
        // The exchange takes effect only while the result is still pending, so an answer already
        // given is kept.
        request->result.compare_exchange_strong(pending, r, std::memory_order_acq_rel);
    }
    return r;
}

AUD_RESULT UserFile::doCancel()
{
    // The cancel callback only pairs with the asynchronous reader it came with.
    const AUD_FILE_CALLBACKS& pair = (mOwn.asynccancel && mOwn.asyncread) ? mOwn : mSystem;
    if (pair.asynccancel && pair.asyncread)
        return pair.asynccancel(mHandle, mUserData);
    return AUD_OK;
}

}  // namespace AUD
