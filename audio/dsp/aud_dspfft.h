#ifndef AUD_DSPFFT_H
#define AUD_DSPFFT_H

// The process-wide spectrum analyser: windows a run of one channel of an
// interleaved ring, transforms it in place and writes clamped magnitudes.
// One work area serves every system, so queries must not overlap.

#include "audio/core/aud_common.h"

namespace AUD {

class DSPFFT {
public:
    static const int MAX_POINTS = 16384;
    static const int COSINE_ENTRIES = 8192;

    enum Window {
        WINDOW_RECT,
        WINDOW_TRIANGLE,
        WINDOW_HAMMING,
        WINDOW_HANNING,
        WINDOW_BLACKMAN,
        WINDOW_BLACKMANHARRIS
    };

    DSPFFT();

    // The shared analyser, made on first use (43 when it cannot be).
    static AUD_RESULT shared(DSPFFT** analyser);

    // In-place transform of 2^m points; the result is in bit-reversed order.
    AUD_RESULT process(int m);
    // Magnitudes of bins 0 .. points/2 - 1 of the `points` frames from
    // `start` in a ring of `ringLength` frames (wrapping to 0).
    AUD_RESULT getSpectrum(
        const float* source, int start, int ringLength, float* out, int points, int channel, int channels, int window);

    // cos(2 pi phase) from the quarter-wave table.
    float cosine(float phase) const;
    static unsigned int bitReverse(unsigned int value, int bits);

private:
    float mWork[MAX_POINTS * 2];
    float mCosine[COSINE_ENTRIES];

    float windowAt(int window, float x) const;
};

}  // namespace AUD

#endif
