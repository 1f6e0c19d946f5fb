/*
 * Describes the software mixing output and allocates the memory its samples play from.
 * createSample checks the format, makes a sample or reuses the caller's, works out data and loop
 * padding sizes, then allocates an aligned block with padding on both sides of the data. Sizes are
 * worked out in 64 bits and checked before they are narrowed. On failure it releases only a sample
 * it made itself.
 */
#include "audio/core/aud_outputsoftware.h"

#include <cstdint>

#include "audio/core/aud_codec.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_samplesoftware.h"

namespace AUD {

namespace {

int softwareMaxChannels(AUD_OUTPUT_STATE*, unsigned int, int)
{
    return 16;
}

// Loop padding per channel, in bytes, by sample format.
unsigned int loopPadding(int format)
{
    switch (format) {
    case 1: return 4;
    case 2: return 8;
    case 3: return 12;
    case 4:
    case 5: return 16;
    case 6: return 8;
    case 8:
    case 9: return 16;
    default: return 0;
    }
}

}  // namespace

OutputSoftware::OutputSoftware()
{
    // A copy, so later calls of getDescriptionEx leave this object's description alone.
    mDescription = *getDescriptionEx();
}

AUD_OUTPUT_DESCRIPTION_EX* OutputSoftware::getDescriptionEx()
{
    static AUD_OUTPUT_DESCRIPTION_EX description;
    // The one static description is rewritten on each call, so edits made through the returned
    // pointer last only until the next call.
    description = AUD_OUTPUT_DESCRIPTION_EX {};
    description.name = "AUD Software Output";
    description.version = 0x10100;
    description.polling = 0;
    description.mType = -2;
    description.mSize = static_cast<int>(sizeof(OutputSoftware));
    description.getsamplemaxchannels = softwareMaxChannels;
    return &description;
}

AUD_RESULT OutputSoftware::init(int channelCount)
{
    return initOutputChannels(*this, channelCount);
}

AUD_RESULT OutputSoftware::createSample(
    unsigned int mode, const AUD_CODEC_WAVEFORMAT* waveformat, SampleSoftwareData** sample)
{
    if (!sample)
        return AUD_ERR_INVALID_PARAM;
    if (waveformat) {
        // Tested before anything is allocated, so a refused format leaves the caller's sample
        // untouched.
        const int f = waveformat->format;
        if (!((f >= 0 && f <= 5) || f == 7 || f == 11))
            return AUD_ERR_FORMAT;
    }
    // Stays null when the caller brought a sample; the failure paths use it to tell whose sample
    // it is.
    SampleSoftwareData* made = nullptr;
    if (!*sample) {
        made = SampleSoftwareData::create();
        if (!made)
            return AUD_ERR_MEMORY;
        *sample = made;
    }
    // Without a format the caller gets just the sample object, with no data memory set up here.
    if (!waveformat)
        return AUD_OK;

    SampleSoftwareData* s = *sample;
    const int format = waveformat->format;
    const unsigned int channels = static_cast<unsigned int>(waveformat->channels > 0 ? waveformat->channels : 0);
    // A sample made again gives up its old memory first.
    AUD_Free(s->mLoopPadMemory);
    s->mLoopPadMemory = nullptr;
    AUD_Free(s->mDataMemory);
    s->mDataMemory = nullptr;
    // Points inside mDataMemory, so it must be cleared along with it.
    s->mData = nullptr;
    s->mFormat = format;
    uint64_t wanted;
    unsigned int padding = 0;
    // These take their byte length as given and get no loop padding.
    if (format == 7 || format == 10 || format == 11 || format == 12)
        wanted = waveformat->lengthbytes;
    else {
        wanted = channels * outputBytesForSamples(format, waveformat->lengthpcm);
        // Two channels of format 2 need 2 * 8 = 16 bytes on each side.
        padding = channels * loopPadding(format);
    }
    // A length read from a damaged file can ask for more than 32 bits
    // count; sized in 32 bits it would wrap to a small block.
    if (wanted + 2 * uint64_t {padding} + 16 > 0x7FFFFFFFu) {
        if (made) {
            made->release();
            *sample = nullptr;
        }
        return AUD_ERR_MEMORY;
    }
    const unsigned int dataSize = static_cast<unsigned int>(wanted);
    // Small padding uses the array inside the sample and saves an allocation.
    if (padding <= sizeof(s->mLoopPadInline))
        s->mLoopPad = s->mLoopPadInline;
    else {
        s->mLoopPadMemory = AUD_Calloc(padding);
        if (!s->mLoopPadMemory) {
            if (made) {
                made->release();
                *sample = nullptr;
            }
            return AUD_ERR_MEMORY;
        }
        s->mLoopPad = static_cast<unsigned char*>(s->mLoopPadMemory);
    }
    s->mPadding = padding;
    s->mDataSize = dataSize;

    // In this mode no block is allocated and mData stays null, though sizes, format and length are
    // still recorded.
    if (!(mode & MODE_OPENMEMORY_POINT)) {
        unsigned int type = (mode & MODE_CREATESTREAM) ? AUD_MEMORY_STREAM_DECODE : AUD_MEMORY_SAMPLEDATA;
        if ((mode & MODE_LOWMEM) && (Global::memoryTypeMask() & AUD_MEMORY_DSP_BUFFER))
            type |= AUD_MEMORY_DSP_BUFFER;
        // Padding before and after the data, plus 16 spare bytes for the alignment below.
        void* block = AUD_CallocType(dataSize + 2 * padding + 16, type);
        if (!block) {
            if (made) {
                made->release();
                *sample = nullptr;
            }
            return AUD_ERR_MEMORY;
        }
        s->mDataMemory = block;
        // Rounds up to 16 bytes past the front padding: a block at 0x1008 with padding 16 gives
        // 0x1020, leaving 24 bytes before the data and 24 after it. The block must be freed
        // through mDataMemory, as mData is not its start.
        s->mData = reinterpret_cast<unsigned char*>(
            (reinterpret_cast<uintptr_t>(block) + padding + 15) & ~static_cast<uintptr_t>(15));
    }
    s->mFormat = format;
    s->mLengthPCM = waveformat->lengthpcm;
    return AUD_OK;
}

}  // namespace AUD
