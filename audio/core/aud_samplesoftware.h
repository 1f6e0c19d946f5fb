#ifndef AUD_SAMPLESOFTWARE_H
#define AUD_SAMPLESOFTWARE_H

#include "audio/core/aud_common.h"

namespace AUD {

// Sample data the software mixer plays from memory: the block, the
// 16-byte aligned data inside it with loop padding on both sides.
class SampleSoftwareData {
public:
    static SampleSoftwareData* create();
    AUD_RESULT release();

    int mFormat = 0;
    unsigned int mLengthPCM = 0;
    unsigned int mDataSize = 0;
    unsigned int mPadding = 0;  // bytes before and after the data
    void* mDataMemory = nullptr;  // the block; null when the caller's memory is used
    unsigned char* mData = nullptr;  // aligned start of the data
    // Loop padding of up to 8 bytes lives here; more is allocated.
    unsigned char mLoopPadInline[8] = {};
    unsigned char* mLoopPad = nullptr;
    void* mLoopPadMemory = nullptr;
};

}  // namespace AUD

#endif
