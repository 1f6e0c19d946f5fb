#ifndef AUD_OUTPUTDEVICELESS_H
#define AUD_OUTPUTDEVICELESS_H

// What the outputs without a device share: one driver, its caps, a play
// position that follows the clock, and locking a span of their own buffer.

#include "audio/core/aud_output.h"

namespace AUD {

AUD_RESULT devicelessDriverCount(AUD_OUTPUT_STATE* state, int* count);
AUD_RESULT devicelessDriverCaps(AUD_OUTPUT_STATE* state, int driver, unsigned int* caps);
// Copies the driver's name into the caller's buffer, cut to its size.
void devicelessDriverName(const char* text, char* name, int length);
// Samples a device at rate would have played by now (wraps at 2^32).
unsigned int devicelessPosition(int rate);
// A span of a ring of size bytes; the part past the end wraps to the start.
AUD_RESULT devicelessLock(void* buffer, unsigned int size, unsigned int offset, unsigned int length, void** ptr1,
    void** ptr2, unsigned int* len1, unsigned int* len2);
// The common fields of such an output's description.
AUD_OUTPUT_DESCRIPTION_EX devicelessDescription(const char* name, int type, int polling);

}  // namespace AUD

#endif
