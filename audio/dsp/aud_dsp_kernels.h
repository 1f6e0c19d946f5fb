#ifndef AUD_DSP_KERNELS_H
#define AUD_DSP_KERNELS_H

#include <cstdint>

namespace AUD {

// Inner loops of the mixer. Positions and speeds are 32.32 fixed point in
// frames; after every output frame the position gains the speed. The
// resampling kernels read up to two frames before and three after the
// integer position, so callers keep that much valid data around.
// Sample formats are the sound-format codes 1 (PCM8) .. 5 (float); any other
// format writes nothing.

void dspResampleNoInterp(
    float* out, int count, const void* data, int format, int64_t* position, int64_t speed, int channels);
void dspResampleLinear(
    float* out, int count, const void* data, int format, int64_t* position, int64_t speed, int channels);
void dspResampleCubic(
    float* out, int count, const void* data, int format, int64_t* position, int64_t speed, int channels);
void dspResampleSpline(
    float* out, int count, const void* data, int format, int64_t* position, int64_t speed, int channels);

typedef void (*DSPResampleKernel)(
    float* out, int count, const void* data, int format, int64_t* position, int64_t speed, int channels);
// The kernel of a resampling method: 0 nearest, 1 linear, 2 cubic, 3 spline,
// anything else linear. A speed of exactly 1.0 always copies (nearest).
DSPResampleKernel dspResampleKernel(int method, int64_t speed);

// out[2k] += left * in[k], out[2k+1] += right * in[k].
void dspMixMonoToStereo(const float* in, float* out, int count, float left, float right);
// out[2k] += left * in[2k], out[2k+1] += right * in[2k+1].
void dspMixStereoToStereo(const float* in, float* out, int count, float left, float right);

// The vector forms are used when the build has them and this switch is on
// (the default); off, every kernel runs its scalar form.
void dspSetVectorKernels(bool enabled);
bool dspVectorKernelsEnabled();
bool dspVectorKernelsAvailable();

}  // namespace AUD

#endif
