#include "audio/codecunits/aud_dspcodecunits.h"

#include "audio/codecs/aud_codecwav.h"
#include "audio/codecs/aud_mpeg_decoder.h"
#include "audio/core/aud_global.h"
#include "audio/dsp/aud_dspsystem.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace AUD
{

namespace
{

// IMA ADPCM in fixed blocks, each decoded whole into a small buffer.
class DSPCodecIMAADPCM : public DSPCodec
{
  public:
    ~DSPCodecIMAADPCM() override { AUD_Free(mDecoded); }

  protected:
    AUD_RESULT bind() override
    {
        unsigned int bytes = 0, frames = 0;
        if (!mSource->pcmCodecBlock(&bytes, &frames))
        {
            // The library's own layout: 64 frames in 36 bytes per channel.
            bytes = 36u * static_cast<unsigned int>(mChannels);
            frames = 64;
        }
        if (mChannels > 2 || bytes < CodecWav::imaBlockBytes(frames, mChannels))
            return AUD_ERR_FORMAT;
        const unsigned int needed = frames * static_cast<unsigned int>(mChannels);
        if (needed > mCapacity)
        {
            // Grown on the voice's thread at play, never while mixing.
            short *grown = static_cast<short *>(AUD_Alloc(needed * sizeof(short)));
            if (!grown)
                return AUD_ERR_MEMORY;
            AUD_Free(mDecoded);
            mDecoded = grown;
            mCapacity = needed;
        }
        mBlockBytes = bytes;
        mBlockFrames = frames;
        return AUD_OK;
    }

    AUD_RESULT seekTo(unsigned int frame) override
    {
        mNextBlock = frame / mBlockFrames;
        mSkip = frame % mBlockFrames;
        mAvailable = mUsed = 0;
        return AUD_OK;
    }

    AUD_RESULT decode(short *out, unsigned int frames, unsigned int *got, bool *ended) override
    {
        *got = 0;
        while (*got < frames)
        {
            if (mUsed >= mAvailable)
            {
                const uint64_t at = static_cast<uint64_t>(mNextBlock) * mBlockBytes;
                if (at + mBlockBytes > mDataBytes)
                {
                    *ended = true;
                    return AUD_OK;
                }
                const unsigned char *block = mData + at;
                const AUD_RESULT result =
                    mChannels == 1 ? CodecWav::decodeIMAADPCMChannel(block, mDecoded, 1, mBlockBytes, mBlockFrames, 1)
                                   : CodecWav::decodeIMAADPCMStereo(block, mDecoded, 1, mBlockBytes, mBlockFrames);
                if (result != AUD_OK)
                    std::memset(mDecoded, 0, mBlockFrames * static_cast<size_t>(mChannels) * sizeof(short));
                ++mNextBlock;
                mAvailable = mBlockFrames;
                mUsed = std::min(mSkip, mAvailable);
                mSkip = 0;
                continue;
            }
            const unsigned int n = std::min(frames - *got, mAvailable - mUsed);
            std::memcpy(out + static_cast<size_t>(*got) * mChannels, mDecoded + static_cast<size_t>(mUsed) * mChannels,
                        static_cast<size_t>(n) * mChannels * sizeof(short));
            *got += n;
            mUsed += n;
        }
        return AUD_OK;
    }

  private:
    short *mDecoded = nullptr;
    unsigned int mCapacity = 0;
    unsigned int mBlockBytes = 0;
    unsigned int mBlockFrames = 0;
    unsigned int mNextBlock = 0;
    unsigned int mSkip = 0;
    unsigned int mAvailable = 0;
    unsigned int mUsed = 0;
};

// MPEG audio frames read in place, one decoded frame kept at a time.
class DSPCodecMPEG : public DSPCodec
{
  public:
    DSPCodecMPEG() { MPEGDecoder::initTables(); }

  protected:
    AUD_RESULT bind() override
    {
        mDecoder.setSoundChannels(mChannels);
        return AUD_OK;
    }

    // Frames are found from the start again: the bit reservoir of layer III
    // needs the frames before the target, so a seek decodes its way there.
    AUD_RESULT seekTo(unsigned int frame) override
    {
        mOffset = 0;
        mAvailable = mUsed = 0;
        mSkip = frame;
        mDecoder.reset();
        return AUD_OK;
    }

    AUD_RESULT decode(short *out, unsigned int frames, unsigned int *got, bool *ended) override
    {
        *got = 0;
        while (*got < frames)
        {
            if (mUsed >= mAvailable)
            {
                if (!nextFrame())
                {
                    *ended = true;
                    return AUD_OK;
                }
                const unsigned int skipped = std::min(mSkip, mAvailable);
                mUsed = skipped;
                mSkip -= skipped;
                continue;
            }
            const unsigned int n = std::min(frames - *got, mAvailable - mUsed);
            std::memcpy(out + static_cast<size_t>(*got) * mChannels, mPcm + static_cast<size_t>(mUsed) * mChannels,
                        static_cast<size_t>(n) * mChannels * sizeof(short));
            *got += n;
            mUsed += n;
        }
        return AUD_OK;
    }

  private:
    MPEGDecoder mDecoder;
    int16_t mPcm[MPEGDecoder::kMaxSamplesPerFrame * 2] = {};
    unsigned int mOffset = 0;
    unsigned int mAvailable = 0;
    unsigned int mUsed = 0;
    unsigned int mSkip = 0;

    // Decodes the next frame at or after the read offset; false at the end.
    bool nextFrame()
    {
        while (mOffset + 4 <= mDataBytes)
        {
            const unsigned char *at = mData + mOffset;
            if (at[0] != 0xFF || (at[1] & 0xE0) != 0xE0)
            {
                ++mOffset;
                continue;
            }
            int frequency = 0, channels = 0, size = 0;
            if (mDecoder.decodeHeader(at, &frequency, &channels, &size) != MPEGDecoder::OK || size <= 0 ||
                channels != mChannels)
            {
                ++mOffset;
                continue;
            }
            const unsigned int total = static_cast<unsigned int>(size) + 4;
            if (mOffset + total > mDataBytes)
                return false;
            int bytes = 0;
            const MPEGDecoder::Result result = mDecoder.decodeFrame(at, mDataBytes - mOffset, mPcm, &bytes);
            mOffset += total;
            // A frame whose reservoir is not there yet still takes its place.
            mAvailable = result == MPEGDecoder::OK ? static_cast<unsigned int>(bytes) / 2u / mChannels : 0;
            mUsed = 0;
            if (mAvailable > 0)
                return true;
        }
        return false;
    }
};

template <class Unit>
AUD_RESULT build(DSPSystem *system, int kind, int blockLength, DSPCodec **unit)
{
    void *memory = AUD_Calloc(sizeof(Unit));
    if (!memory)
        return AUD_ERR_MEMORY;
    Unit *made = new (memory) Unit();
    AUD_DSP_DESCRIPTION_EX description{};
    DSPCodec::describe(&description, kind, blockLength);
    description.mSize = static_cast<int>(sizeof(Unit));
    DSPI *in = made;
    const AUD_RESULT result = system->createDSP(&description, &in, false);
    if (result != AUD_OK)
    {
        made->~Unit();
        AUD_Free(memory);
        return result;
    }
    *unit = made;
    return AUD_OK;
}

} // namespace

AUD_RESULT createCodecUnit(DSPSystem *system, int kind, int blockLength, DSPCodec **unit)
{
    if (!system || !unit)
        return AUD_ERR_INVALID_PARAM;
    switch (kind)
    {
    case AUD_DSP_CATEGORY_CODEC_MPEG: return build<DSPCodecMPEG>(system, kind, blockLength, unit);
    case AUD_DSP_CATEGORY_CODEC_IMAADPCM: return build<DSPCodecIMAADPCM>(system, kind, blockLength, unit);
    default: return AUD_ERR_FORMAT;
    }
}

} // namespace AUD
