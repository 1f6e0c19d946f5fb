/*
 * Keeps only a cursor, which opening resets, seeking clamps to the length and reading advances
 * without touching the buffer.
 */
#include "audio/core/aud_file_null.h"

namespace AUD {

AUD_RESULT NullFile::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, 0x100, sizeof(*this));
    return File::getMemoryUsedImpl(tracker);
}

AUD_RESULT NullFile::doOpen(const void*, unsigned int* sourceSize)
{
    mPos = 0;
    if (sourceSize)
        *sourceSize = 0;
    return AUD_OK;
}

AUD_RESULT NullFile::doRead(void*, unsigned int size, unsigned int* bytesRead)
{
    unsigned int length = getLength();
    // The comparison keeps the unsigned subtraction from wrapping. With length 100, mPos 90 and
    // size 20, ten bytes are counted and AUD_ERR_FILE_EOF is returned.
    unsigned int left = length > mPos ? length - mPos : 0;
    unsigned int n = size < left ? size : left;
    mPos += n;
    if (bytesRead)
        *bytesRead = n;
    return n < size ? AUD_ERR_FILE_EOF : AUD_OK;
}

AUD_RESULT NullFile::doSeek(unsigned int position)
{
    unsigned int length = getLength();
    mPos = position < length ? position : length;
    return AUD_OK;
}

}  // namespace AUD
