/*
 * Gives outputs with no hardware behind them their driver queries, a play position computed from
 * the clock, ring locking and a base description. An output starts from devicelessDescription and
 * adds its own operations, which can call the helpers here. Nothing is kept between calls: rate,
 * buffer and sizes all come in as arguments.
 */
#include "audio/core/aud_outputdeviceless.h"

#include <cstring>

#include "audio/core/aud_outputpolled.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

AUD_RESULT devicelessDriverCount(AUD_OUTPUT_STATE*, int* count)
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = 1;
    return AUD_OK;
}

AUD_RESULT devicelessDriverCaps(AUD_OUTPUT_STATE*, int, unsigned int* caps)
{
    // Bits are added to what the caller already holds, so caps needs a value before the call.
    if (caps)
        *caps |= 0xFC;
    return AUD_OK;
}

void devicelessDriverName(const char* text, char* name, int length)
{
    if (!name || length <= 0)
        return;
    std::strncpy(name, text, static_cast<size_t>(length));
    // strncpy writes no terminator when the text fills the buffer.
    name[length - 1] = '\0';
}

unsigned int devicelessPosition(int rate)
{
    uint64_t ms = 0;
    AUD_OS_Time_GetMs(&ms);
    // Unsigned 32-bit on purpose: the simulated device wraps like a real one.
    return static_cast<unsigned int>(rate) * static_cast<unsigned int>(ms) / 1000u;
}

AUD_RESULT devicelessLock(void* buffer, unsigned int size, unsigned int offset, unsigned int length, void** ptr1,
    void** ptr2, unsigned int* len1, unsigned int* len2)
{
    if (!buffer || size == 0 || !ptr1 || !ptr2 || !len1 || !len2)
        return AUD_ERR_INVALID_PARAM;
    char* bytes = static_cast<char*>(buffer);
    // The size check above keeps this from dividing by zero.
    offset %= size;
    // Never hand out more than the ring holds, however much was asked for.
    if (length > size)
        length = size;
    *ptr1 = bytes + offset;
    // With size 4096, offset 3584 and length 1024, len1 is 512 and the other 512 bytes begin at
    // the front.
    if (offset + length > size) {
        *len1 = size - offset;
        *ptr2 = bytes;
        *len2 = length - *len1;
    } else {
        *len1 = length;
        *ptr2 = nullptr;
        *len2 = 0;
    }
    return AUD_OK;
}

AUD_OUTPUT_DESCRIPTION_EX devicelessDescription(const char* name, int type, int polling)
{
    AUD_OUTPUT_DESCRIPTION_EX d {};
    d.name = name;
    d.version = 0x10100;
    d.polling = polling;
    d.getnumdrivers = devicelessDriverCount;
    d.getdrivercaps = devicelessDriverCaps;
    d.mType = type;
    d.mSize = static_cast<int>(polling ? sizeof(OutputPolled) : sizeof(Output));
    return d;
}

}  // namespace AUD
