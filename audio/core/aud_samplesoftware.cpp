/*
 * Creates sample records in pool memory by placement new; release therefore runs the destructor by
 * hand and frees the record last, ending its use.
 */
#include "audio/core/aud_samplesoftware.h"

#include <new>

#include "audio/core/aud_global.h"

namespace AUD {

SampleSoftwareData* SampleSoftwareData::create()
{
    void* memory = AUD_Calloc(sizeof(SampleSoftwareData));
    return memory ? new (memory) SampleSoftwareData() : nullptr;
}

AUD_RESULT SampleSoftwareData::release()
{
    AUD_Free(mDataMemory);
    AUD_Free(mLoopPadMemory);
    this->~SampleSoftwareData();
    AUD_Free(this);
    return AUD_OK;
}

}  // namespace AUD
