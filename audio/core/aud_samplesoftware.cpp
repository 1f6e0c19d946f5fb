#include "audio/core/aud_samplesoftware.h"

#include <new>

#include "audio/core/aud_global.h"

namespace AUD
{

SampleSoftware *SampleSoftware::create()
{
    void *memory = AUD_Calloc(sizeof(SampleSoftware));
    return memory ? new (memory) SampleSoftware() : nullptr;
}

AUD_RESULT SampleSoftware::release()
{
    AUD_Free(mDataMemory);
    AUD_Free(mLoopPadMemory);
    this->~SampleSoftware();
    AUD_Free(this);
    return AUD_OK;
}

} // namespace AUD
