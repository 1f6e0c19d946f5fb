/*
 * Serves reads from a block of memory: open keeps its address, reads copy from a cursor and seeks
 * move it. The cursor must stay within sourceSize(), or the subtraction in doRead would wrap.
 */
#include "audio/core/aud_file_memory.h"

#include <cstring>

namespace AUD {

AUD_RESULT MemoryFile::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, 0x100, sizeof(*this));
    return File::getMemoryUsedImpl(tracker);
}

AUD_RESULT MemoryFile::doOpen(const void* name, unsigned int*)
{
    mPos = 0;
    mMemory = static_cast<const unsigned char*>(name);
    clearFlags(FLAG_KEEPNAME);
    return AUD_OK;
}

AUD_RESULT MemoryFile::doRead(void* buffer, unsigned int size, unsigned int* bytesRead)
{
    unsigned int left = sourceSize() - mPos;
    unsigned int n = size < left ? size : left;
    if (n)
        memcpy(buffer, mMemory + mPos, n);
    mPos += n;
    if (bytesRead)
        *bytesRead = n;
    return n < size ? AUD_ERR_FILE_EOF : AUD_OK;
}

AUD_RESULT MemoryFile::doSeek(unsigned int position)
{
    // A position past the end lands on the end.
    mPos = position < sourceSize() ? position : sourceSize();
    return AUD_OK;
}

}  // namespace AUD
