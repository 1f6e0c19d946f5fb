/*
 * Hands the float block mixed by the graph to a caller in the sample format the unit was described
 * with. read() pulls the block through the inherited execute(), then zeroes, converts or copies it
 * into the destination. formatBytes() gives the size of such a block, and DSPSystem::mixBlock uses
 * it to step through its own destination.
 */
#include "audio/dsp/aud_dspsoundcard.h"

#include "audio/dsp/aud_dspsystem.h"

#include <cstring>

namespace AUD {

// A partly filled block counts in full. For 100 frames of stereo IMA ADPCM, (100 + 63) / 64 gives
// 2 blocks, so 72 bytes per channel and 144 in all. An unlisted format gives 0.
unsigned int DSPSoundCard::formatBytes(int format, unsigned int frames, int channels)
{
    const unsigned int perChannel = [&]() -> unsigned int {
        switch (format) {
        case AUD_SOUND_FORMAT_PCM8: return frames;
        case AUD_SOUND_FORMAT_PCM16: return frames * 2;
        case AUD_SOUND_FORMAT_PCM24: return frames * 3;
        case AUD_SOUND_FORMAT_PCM32:
        case AUD_SOUND_FORMAT_PCMFLOAT: return frames * 4;
        case AUD_SOUND_FORMAT_GCADPCM: return (frames + 13) / 14 * 8;
        case AUD_SOUND_FORMAT_IMAADPCM: return (frames + 63) / 64 * 36;
        case AUD_SOUND_FORMAT_VAG:
        case AUD_SOUND_FORMAT_HEVAG: return (frames + 27) / 28 * 16;
        case AUD_SOUND_FORMAT_XMA:
        case AUD_SOUND_FORMAT_MPEG:
        case AUD_SOUND_FORMAT_CELT: return frames;
        default: return 0;
        }
    }();
    return perChannel * static_cast<unsigned int>(channels);
}

AUD_RESULT DSPSoundCard::alloc(const AUD_DSP_DESCRIPTION_EX* description)
{
    const AUD_RESULT result = DSPI::alloc(description);
    if (result != AUD_OK)
        return result;
    return setTreeLevel(0);
}

AUD_RESULT DSPSoundCard::read(void* destination, unsigned int* length, int speakerMode, int channels, unsigned int tick)
{
    if (!mSystem || !destination || !length)
        return AUD_ERR_INVALID_PARAM;
    float* mix = nullptr;
    int mixChannels = 0;
    AUD_RESULT result = execute(&mix, &mixChannels, length, speakerMode, channels, tick);
    if (result != AUD_OK)
        return result;
    const uint64_t start = mSystem->isProfiling() ? nowUs() : 0;
    const bool stereoMode = speakerMode == 2 || speakerMode == 7 || speakerMode == 8 || speakerMode == 1000;
    // The modes that force two channels must match DSPSystem::getMixChannels, or the bytes written
    // here would differ from the offset mixBlock steps by.
    const int outChannels = stereoMode ? 2 : mSystem->getOutputChannels();
    const int format = mDescription.mFormat;
    if (hasFlag(DSP_FLAG_SILENT)) {
        std::memset(destination, 0, formatBytes(format, *length, outChannels));
        if (mSystem->isProfiling()) {
            updatePeakLevels(nullptr, 0, 0);
            mPeakChannels.store(static_cast<int16_t>(outChannels), std::memory_order_relaxed);
        }
    } else {
        if (mSystem->isProfiling())
            updatePeakLevels(mix, *length, outChannels);
        const unsigned int samples = static_cast<unsigned int>(outChannels) * *length;
        if (format != AUD_SOUND_FORMAT_PCMFLOAT)
            result = convert(destination, mix, format, AUD_SOUND_FORMAT_PCMFLOAT, samples, 1, 1, 1.0f);
        else if (destination != mix)
            std::memcpy(destination, mix, samples * sizeof(float));
    }
    mLastTick = tick;
    // The exchange reads and zeroes the accumulator in one step, so time added by another thread
    // in between is not lost.
    if (mSystem->isProfiling())
        mCpuLast.store(static_cast<uint16_t>(nowUs() - start + mCpuAccumulator.exchange(0, std::memory_order_relaxed)),
            std::memory_order_relaxed);
    return result;
}

}  // namespace AUD
