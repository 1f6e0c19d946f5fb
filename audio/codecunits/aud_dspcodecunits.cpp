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

// A sentence's entries played back to back as one sound: the position is
// counted over the whole sentence, each entry is read in place from its own
// sub-sound's data for the length its entry gives, and empty entries are
// passed over. The kinds below decode one entry (or a plain sample) at a
// time; what they need of every entry is set up when a voice takes the
// unit, so moving from entry to entry on the mixer thread allocates nothing.
class DSPCodecEntries : public DSPCodec
{
  public:
    ~DSPCodecEntries() override { AUD_Free(mEntries); }

  protected:
    // On the voice's thread, once per entry (slot -1: a plain sample) after
    // startBinding: what the kind keeps of the sound, whose data mData and
    // mDataBytes hold, in entryWords(slot).
    virtual void startBinding() {}
    virtual AUD_RESULT bindEntry(int slot, const DSPSound *sound) = 0;
    // On the mixer thread: the kind decodes entry `slot` from its start.
    virtual void enterEntry(int slot) = 0;
    virtual AUD_RESULT seekEntry(unsigned int frame) = 0;
    virtual AUD_RESULT decodeEntry(short *out, unsigned int frames, unsigned int *got, bool *ended) = 0;

    static constexpr int ENTRY_WORDS = 3;
    unsigned int *entryWords(int slot) { return slot < 0 ? mSingleWords : mEntries[slot].words; }

    AUD_RESULT bind() final
    {
        mEntryCount = 0;
        startBinding();
        const int count = mSource->sentenceCount();
        if (count <= 0)
            return bindEntry(-1, mSource);
        if (count > mEntryCapacity)
        {
            void *grown = AUD_Realloc(mEntries, static_cast<unsigned int>(sizeof(Entry) * count));
            if (!grown)
                return AUD_ERR_MEMORY;
            mEntries = static_cast<Entry *>(grown);
            mEntryCapacity = count;
        }
        const DSPSentenceEntry *list = mSource->sentenceEntries();
        uint64_t start = 0;
        for (int i = 0; i < count; i++)
        {
            const DSPSound *sound = mSource->subSound(list[i].subsound);
            const unsigned int length = sound ? list[i].length : 0;
            if (sound && !(sound->pcmMode() & MODE_COMPRESSED))
                return AUD_ERR_FORMAT;
            if (sound && !sound->pcmData())
                return AUD_ERR_INTERNAL;
            mEntries[i] = Entry{sound, start, length, {}};
            start += length;
            if (length == 0)
                continue;
            useData(i);
            const AUD_RESULT result = bindEntry(i, sound);
            if (result != AUD_OK)
                return result;
        }
        mEntryCount = count;
        mCurrent = count;
        return AUD_OK;
    }

    AUD_RESULT seekTo(unsigned int frame) final
    {
        if (mEntryCount == 0)
            return seekEntry(frame);
        for (int i = 0; i < mEntryCount; i++)
            if (mEntries[i].length > 0 && frame < mEntries[i].start + mEntries[i].length)
            {
                select(i);
                mWithin = frame - static_cast<unsigned int>(mEntries[i].start);
                return seekEntry(mWithin);
            }
        mCurrent = mEntryCount; // past the last entry: the data has ended
        return AUD_OK;
    }

    AUD_RESULT decode(short *out, unsigned int frames, unsigned int *got, bool *ended) final
    {
        if (mEntryCount == 0)
            return decodeEntry(out, frames, got, ended);
        *got = 0;
        while (*got < frames)
        {
            if (mCurrent >= mEntryCount)
            {
                *ended = true;
                return AUD_OK;
            }
            const Entry &entry = mEntries[mCurrent];
            const unsigned int want = std::min(frames - *got, entry.length - mWithin);
            unsigned int n = 0;
            bool end = false;
            short *at = out + static_cast<size_t>(*got) * mChannels;
            const AUD_RESULT result = decodeEntry(at, want, &n, &end);
            if (result != AUD_OK)
                return result;
            if (n < want)
            {
                // Data shorter than its entry: silence keeps the next entry on time.
                std::memset(at + static_cast<size_t>(n) * mChannels, 0,
                            static_cast<size_t>(want - n) * mChannels * sizeof(short));
                n = want;
            }
            mWithin += n;
            *got += n;
            if (mWithin >= entry.length)
            {
                int next = mCurrent + 1;
                while (next < mEntryCount && mEntries[next].length == 0)
                    ++next;
                if (next < mEntryCount)
                    select(next);
                else
                    mCurrent = mEntryCount;
            }
        }
        return AUD_OK;
    }

  private:
    static constexpr unsigned int MODE_COMPRESSED = 0x200;

    struct Entry
    {
        const DSPSound *sound;
        uint64_t start; // frames of the entries before it
        unsigned int length;
        unsigned int words[ENTRY_WORDS];
    };
    unsigned int mSingleWords[ENTRY_WORDS] = {};
    Entry *mEntries = nullptr;
    int mEntryCapacity = 0;
    int mEntryCount = 0;
    int mCurrent = 0;
    unsigned int mWithin = 0;

    void useData(int slot)
    {
        mData = static_cast<const unsigned char *>(mEntries[slot].sound->pcmData());
        mDataBytes = mEntries[slot].sound->pcmDataBytes();
    }
    void select(int slot)
    {
        mCurrent = slot;
        mWithin = 0;
        useData(slot);
        enterEntry(slot);
    }
};

// IMA ADPCM in fixed blocks, each decoded whole into a small buffer.
class DSPCodecIMAADPCM : public DSPCodecEntries
{
  public:
    ~DSPCodecIMAADPCM() override { AUD_Free(mDecoded); }

  protected:
    AUD_RESULT bindEntry(int slot, const DSPSound *sound) override
    {
        unsigned int bytes = 0, frames = 0;
        if (!sound->pcmCodecBlock(&bytes, &frames))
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
        entryWords(slot)[0] = bytes;
        entryWords(slot)[1] = frames;
        enterEntry(slot);
        return AUD_OK;
    }

    void enterEntry(int slot) override
    {
        mBlockBytes = entryWords(slot)[0];
        mBlockFrames = entryWords(slot)[1];
        seekEntry(0);
    }

    AUD_RESULT seekEntry(unsigned int frame) override
    {
        mNextBlock = frame / mBlockFrames;
        mSkip = frame % mBlockFrames;
        mAvailable = mUsed = 0;
        return AUD_OK;
    }

    AUD_RESULT decodeEntry(short *out, unsigned int frames, unsigned int *got, bool *ended) override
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
class DSPCodecMPEG : public DSPCodecEntries
{
  public:
    DSPCodecMPEG() { MPEGDecoder::initTables(); }
    ~DSPCodecMPEG() override { AUD_Free(mFrames); }

  protected:
    // One index holds every entry's frames, each entry's a run of it.
    void startBinding() override
    {
        mDecoder.setSoundChannels(mChannels);
        mIndexed = 0;
    }

    AUD_RESULT bindEntry(int slot, const DSPSound *) override
    {
        unsigned int *words = entryWords(slot);
        words[0] = mIndexed;
        const AUD_RESULT result = indexFrames(&words[2]);
        words[1] = mIndexed - words[0];
        enterEntry(slot);
        return result;
    }

    void enterEntry(int slot) override
    {
        const unsigned int *words = entryWords(slot);
        mFirstFrame = words[0];
        mFrameCount = words[1];
        mFrameSamples = words[2];
        seekEntry(0);
    }

    // Layer III borrows up to 511 bytes of main data from earlier frames,
    // and the hybrid and synthesis filters carry state across frames:
    // decoding starts far enough back (four frames at least) for both, and
    // what those frames give is skipped.
    AUD_RESULT seekEntry(unsigned int frame) override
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
        const unsigned int *frames = mFrames + mFirstFrame;
        unsigned int first = target;
        while (first > 0 && (target - first < MIN_PRIMING_FRAMES || frames[target] - frames[first] < RESERVOIR_BYTES))
            --first;
        mOffset = frames[first];
        mSkip = frame - first * mFrameSamples;
        return AUD_OK;
    }

    AUD_RESULT decodeEntry(short *out, unsigned int frames, unsigned int *got, bool *ended) override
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
    // Byte offsets of the frames in their entry's data, every entry's in
    // turn; the run of the entry being decoded, and the samples each holds.
    unsigned int *mFrames = nullptr;
    unsigned int mIndexed = 0;
    unsigned int mFrameCapacity = 0;
    unsigned int mFirstFrame = 0;
    unsigned int mFrameCount = 0;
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

    // On the voice's thread when it takes the unit, never while mixing:
    // appends the frames of the data to the index.
    AUD_RESULT indexFrames(unsigned int *samples)
    {
        *samples = 0;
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
            if (mIndexed == mFrameCapacity)
            {
                const unsigned int capacity = mFrameCapacity ? mFrameCapacity * 2 : 1024;
                void *grown = AUD_Realloc(mFrames, capacity * static_cast<unsigned int>(sizeof(unsigned int)));
                if (!grown)
                    return AUD_ERR_MEMORY;
                mFrames = static_cast<unsigned int *>(grown);
                mFrameCapacity = capacity;
            }
            if (*samples == 0)
                *samples = samplesPerFrame(mData + at);
            mFrames[mIndexed++] = at;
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
class DSPCodecRaw : public DSPCodecEntries
{
  protected:
    AUD_RESULT bindEntry(int, const DSPSound *) override { return AUD_OK; }
    void enterEntry(int) override { mFrame = 0; }

    AUD_RESULT seekEntry(unsigned int frame) override
    {
        mFrame = frame;
        return AUD_OK;
    }

    AUD_RESULT decodeEntry(short *out, unsigned int frames, unsigned int *got, bool *ended) override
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
