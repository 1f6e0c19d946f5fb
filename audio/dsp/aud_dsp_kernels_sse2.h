#ifndef AUD_DSP_KERNELS_SSE2_H
#define AUD_DSP_KERNELS_SSE2_H

#include <cstdint>

#if defined(__SSE2__)
#define AUD_DSP_HAVE_SSE2 1
#else
#define AUD_DSP_HAVE_SSE2 0
#endif

namespace AUD {

#if AUD_DSP_HAVE_SSE2
// Vector forms of the hottest kernels. They run whole passes only and advance
// the pointers and the position they are given; the callers in
// aud_dsp_kernels.cpp do the remainder with the scalar forms.

// 8 mono samples per pass; both buffers 16-byte aligned.
void dspMixMonoToStereoSSE2(const float*& in, float*& out, int passes, float left, float right);
// 4 stereo frames per pass; both buffers 16-byte aligned.
void dspMixStereoToStereoSSE2(const float*& in, float*& out, int passes, float left, float right);

// Linear resampling of 8/16-bit or float data, 8 mono outputs or 4 stereo
// frames per pass; no alignment.
void dspResampleLinearPCM8MonoSSE2(float*& out, int passes, const void* data, int64_t& position, uint32_t speedFraction,
    int32_t speedInteger, float scale);
void dspResampleLinearPCM16MonoSSE2(float*& out, int passes, const void* data, int64_t& position,
    uint32_t speedFraction, int32_t speedInteger, float scale);
void dspResampleLinearPCM8StereoSSE2(float*& out, int passes, const void* data, int64_t& position,
    uint32_t speedFraction, int32_t speedInteger, float scale);
void dspResampleLinearPCM16StereoSSE2(float*& out, int passes, const void* data, int64_t& position,
    uint32_t speedFraction, int32_t speedInteger, float scale);
void dspResampleLinearFloatMonoSSE2(float*& out, int passes, const void* data, int64_t& position,
    uint32_t speedFraction, int32_t speedInteger, float scale);
void dspResampleLinearFloatStereoSSE2(float*& out, int passes, const void* data, int64_t& position,
    uint32_t speedFraction, int32_t speedInteger, float scale);
#endif

}  // namespace AUD

#endif
