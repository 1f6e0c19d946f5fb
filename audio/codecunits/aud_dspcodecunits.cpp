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

// Codec units count with the library's own records, not with sample data.
const unsigned int MEMORY_TYPE_CODEC_UNIT = 0x200000;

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

// MPEG audio frames read in place, one decoded frame kept at a time. Where
// each frame starts is indexed when a voice takes the unit, so a seek or a
// loop decodes from a few frames before its target, never from the start.
class DSPCodecMPEG : public DSPCodec
{
  public:
    DSPCodecMPEG() { MPEGDecoder::initTables(); }
    ~DSPCodecMPEG() override { AUD_Free(mFrames); }

  protected:
    AUD_RESULT bind() override
    {
        mDecoder.setSoundChannels(mChannels);
        return indexFrames();
    }

    // Layer III borrows up to 511 bytes of main data from earlier frames,
    // and the hybrid and synthesis filters carry state across frames:
    // decoding starts far enough back (four frames at least) for both, and
    // what those frames give is skipped.
    AUD_RESULT seekTo(unsigned int frame) override
    {
        mAvailable = mUsed = 0;
        mDecoder.reset();
        if (mFrameCount == 0 || mFrameSamples == 0)
        {
            mOffset = 0;
            mSkip = frame;
            return AUD_OK;
        }
        unsigned int target = frame / mFrameSamples;
        if (target >= mFrameCount)
            target = mFrameCount - 1;
        unsigned int first = target;
        while (first > 0 && (target - first < MIN_PRIMING_FRAMES || mFrames[target] - mFrames[first] < RESERVOIR_BYTES))
            --first;
        mOffset = mFrames[first];
        mSkip = frame - first * mFrameSamples;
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
    static constexpr unsigned int RESERVOIR_BYTES = 512;
    static constexpr unsigned int MIN_PRIMING_FRAMES = 4;

    MPEGDecoder mDecoder;
    int16_t mPcm[MPEGDecoder::kMaxSamplesPerFrame * 2] = {};
    unsigned int mOffset = 0;
    unsigned int mAvailable = 0;
    unsigned int mUsed = 0;
    unsigned int mSkip = 0;
    // Byte offsets of the frames in the data, and the samples each holds.
    unsigned int *mFrames = nullptr;
    unsigned int mFrameCount = 0;
    unsigned int mFrameCapacity = 0;
    unsigned int mFrameSamples = 0;

    static unsigned int samplesPerFrame(const unsigned char *header)
    {
        const bool mpeg1 = (header[1] & 0x08) != 0;
        switch ((header[1] >> 1) & 3)
        {
        case 3: return 384;
        case 2: return 1152;
        case 1: return mpeg1 ? 1152 : 576;
        default: return 0;
        }
    }

    // The header of a frame at `at` the decoder would take; its whole size.
    bool frameAt(unsigned int at, unsigned int *total)
    {
        if (at + 4 > mDataBytes)
            return false;
        const unsigned char *p = mData + at;
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
            return false;
        int frequency = 0, channels = 0, size = 0;
        if (mDecoder.decodeHeader(p, &frequency, &channels, &size) != MPEGDecoder::OK || size <= 0 ||
            channels != mChannels)
            return false;
        *total = static_cast<unsigned int>(size) + 4;
        return true;
    }

    // On the voice's thread when it takes the unit, never while mixing.
    AUD_RESULT indexFrames()
    {
        mFrameCount = 0;
        mFrameSamples = 0;
        unsigned int at = 0, total = 0;
        while (at + 4 <= mDataBytes)
        {
            if (!frameAt(at, &total))
            {
                ++at;
                continue;
            }
            if (at + total > mDataBytes)
                break;
            if (mFrameCount == mFrameCapacity)
            {
                const unsigned int capacity = mFrameCapacity ? mFrameCapacity * 2 : 1024;
                void *grown = AUD_Realloc(mFrames, capacity * static_cast<unsigned int>(sizeof(unsigned int)));
                if (!grown)
                    return AUD_ERR_MEMORY;
                mFrames = static_cast<unsigned int *>(grown);
                mFrameCapacity = capacity;
            }
            if (mFrameCount == 0)
                mFrameSamples = samplesPerFrame(mData + at);
            mFrames[mFrameCount++] = at;
            at += total;
        }
        mDecoder.reset();
        return AUD_OK;
    }

    // Decodes the next frame at or after the read offset; false at the end.
    // A frame that cannot be decoded yet (its reservoir is missing) still
    // holds its place in time, as silence.
    bool nextFrame()
    {
        unsigned int total = 0;
        while (mOffset + 4 <= mDataBytes)
        {
            if (!frameAt(mOffset, &total))
            {
                ++mOffset;
                continue;
            }
            if (mOffset + total > mDataBytes)
                return false;
            int bytes = 0;
            const MPEGDecoder::Result result = mDecoder.decodeFrame(mData + mOffset, mDataBytes - mOffset, mPcm, &bytes);
            const unsigned int samples = samplesPerFrame(mData + mOffset);
            mOffset += total;
            if (result == MPEGDecoder::OK && bytes > 0)
                mAvailable = static_cast<unsigned int>(bytes) / 2u / mChannels;
            else
            {
                mAvailable = samples;
                std::memset(mPcm, 0, static_cast<size_t>(samples) * mChannels * sizeof(int16_t));
            }
            mUsed = 0;
            if (mAvailable > 0)
                return true;
        }
        return false;
    }
};

// PCM16 read in place: a seek is only a new read offset.
class DSPCodecRaw : public DSPCodec
{
  protected:
    AUD_RESULT bind() override { return AUD_OK; }

    AUD_RESULT seekTo(unsigned int frame) override
    {
        mFrame = frame;
        return AUD_OK;
    }

    AUD_RESULT decode(short *out, unsigned int frames, unsigned int *got, bool *ended) override
    {
        const size_t frameBytes = static_cast<size_t>(mChannels) * sizeof(short);
        const unsigned int total = frameBytes ? static_cast<unsigned int>(mDataBytes / frameBytes) : 0;
        const unsigned int n = mFrame < total ? std::min(frames, total - mFrame) : 0;
        std::memcpy(out, mData + mFrame * frameBytes, n * frameBytes);
        mFrame += n;
        *got = n;
        *ended = n < frames;
        return AUD_OK;
    }

  private:
    unsigned int mFrame = 0;
};

template <class Unit>
Unit *construct()
{
    void *memory = AUD_CallocType(sizeof(Unit), MEMORY_TYPE_CODEC_UNIT);
    return memory ? new (memory) Unit() : nullptr;
}

template <class Unit>
AUD_RESULT build(DSPSystem *system, int kind, int blockLength, DSPCodec **unit)
{
    Unit *made = construct<Unit>();
    if (!made)
        return AUD_ERR_MEMORY;
    AUD_DSP_DESCRIPTION_EX description{};
    DSPCodec::describe(&description, kind, blockLength);
    description.mSize = static_cast<int>(sizeof(Unit));
    DSPI *in = made;
    const AUD_RESULT result = system->createDSP(&description, &in, false);
    if (result != AUD_OK)
    {
        made->~Unit();
        AUD_Free(made);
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
    case AUD_DSP_CATEGORY_CODEC_RAW: return build<DSPCodecRaw>(system, kind, blockLength, unit);
    default: return AUD_ERR_FORMAT;
    }
}

DSPI *constructCodecUnit(int kind)
{
    switch (kind)
    {
    case AUD_DSP_CATEGORY_CODEC_MPEG: return construct<DSPCodecMPEG>();
    case AUD_DSP_CATEGORY_CODEC_IMAADPCM: return construct<DSPCodecIMAADPCM>();
    case AUD_DSP_CATEGORY_CODEC_RAW: return construct<DSPCodecRaw>();
    default: return nullptr;
    }
}

} // namespace AUD
