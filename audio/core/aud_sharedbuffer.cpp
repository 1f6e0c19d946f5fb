/*
 * Shares one pool block among several users: the first acquire allocates it, later ones only
 * count, and the last release frees it.
 */
#include "audio/core/aud_sharedbuffer.h"

#include "audio/core/aud_global.h"

namespace AUD {

void* SharedBuffer::acquire(unsigned int size, const char* file, int line)
{
    if (mUsers) {
        ++mUsers;
        return mBuffer;
    }
    mBuffer = Global::pool()->alloc(size, file, line);
    if (mBuffer)
        mUsers = 1;
    return mBuffer;
}

void SharedBuffer::release()
{
    if (mUsers && --mUsers > 0)
        return;
    Global::pool()->free(mBuffer, __FILE__, __LINE__);
    mBuffer = nullptr;
}

}  // namespace AUD
