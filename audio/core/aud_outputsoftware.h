#ifndef AUD_OUTPUTSOFTWARE_H
#define AUD_OUTPUTSOFTWARE_H

#include "audio/core/aud_output.h"

namespace AUD {

class SampleSoftwareData;

// The system's own output of software voices: it owns their pool and makes
// the samples the software mixer plays.
class OutputSoftware : public Output {
public:
    OutputSoftware();

    static AUD_OUTPUT_DESCRIPTION_EX* getDescriptionEx();

    AUD_RESULT init(int channelCount);
    AUD_RESULT createSample(unsigned int mode, const AUD_CODEC_WAVEFORMAT* waveformat, SampleSoftwareData** sample);

    // Mode bits createSample reads.
    static const unsigned int MODE_CREATESTREAM = 0x80;
    static const unsigned int MODE_OPENMEMORY_POINT = 0x10000000;
    static const unsigned int MODE_LOWMEM = 0x20000000;

    void* mChannels = nullptr;
};

}  // namespace AUD

#endif
