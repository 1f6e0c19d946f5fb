#ifndef AUD_DSPSOUNDCARD_H
#define AUD_DSPSOUNDCARD_H

#include "audio/dsp/aud_dspfilter.h"

namespace AUD {

// The root of a graph: pulls one block and hands it over in its output
// format (the device's, or a codec's target format).
class DSPSoundCard : public DSPFilter {
public:
    DSPSoundCard() = default;

    AUD_RESULT alloc(const AUD_DSP_DESCRIPTION_EX* description) override;
    AUD_RESULT read(void* destination, unsigned int* length, int speakerMode, int channels, unsigned int tick) override;

    // Bytes of frames x channels samples in a format; block formats round up.
    static unsigned int formatBytes(int format, unsigned int frames, int channels);
};

}  // namespace AUD

#endif
