#include "audio/codecunits/aud_dspcodecunits.h"

#include "audio/codecs/aud_codecmpeg.h"
#include "audio/codecs/aud_codecraw.h"
#include "audio/codecs/aud_codecwav.h"
#include "audio/core/aud_file_memory.h"
#include "audio/core/aud_global.h"
#include "audio/dsp/aud_dspsystem.h"
#include "audio/dsp/aud_pluginfactory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace AUD {

namespace {

// Codec units count with the library's own records, not with sample data.
const unsigned int MEMORY_TYPE_CODEC_UNIT = 0x200000;

// A sentence's entries played back to back as one sound: the position is
// counted over the whole sentence, each entry is read in place from its own
// sub-sound's data for the length its entry gives, and empty entries are
// passed over. The kinds below decode one entry (or a plain sample) at a
// time; what they need of every entry is set up when a voice takes the
// unit, so moving from entry to entry on the mixer thread allocates nothing.
class DSPCodecEntries : public DSPCodec {
public:
    ~DSPCodecEntries() override { AUD_Free(mEntries); }

protected:
    // On the voice's thread, once per entry (slot -1: a plain sample) after
    // startBinding: what the kind keeps of the sound, whose data mData and
    // mDataBytes hold, in entryWords(slot).
    virtual AUD_RESULT startBinding() { return AUD_OK; }
    virtual AUD_RESULT bindEntry(int slot, const DSPSound* sound) = 0;
    // On the mixer thread: the kind decodes entry `slot` from its start.
    virtual void enterEntry(int slot) = 0;
    virtual AUD_RESULT seekEntry(unsigned int frame) = 0;
    virtual AUD_RESULT decodeEntry(short* out, unsigned int frames, unsigned int* got, bool* ended) = 0;

    static constexpr int ENTRY_WORDS = 4;
    unsigned int* entryWords(int slot) { return slot < 0 ? mSingleWords : mEntries[slot].words; }

    AUD_RESULT bind() final
    {
        mEntryCount = 0;
        const AUD_RESULT started = startBinding();
        if (started != AUD_OK)
            return started;
        const int count = mSource->sentenceCount();
        if (count <= 0)
            return bindEntry(-1, mSource);
        if (count > mEntryCapacity) {
            void* grown = AUD_Realloc(mEntries, static_cast<unsigned int>(sizeof(Entry) * count));
            if (!grown)
                return AUD_ERR_MEMORY;
            mEntries = static_cast<Entry*>(grown);
            mEntryCapacity = count;
        }
        const DSPSentenceEntry* list = mSource->sentenceEntries();
        uint64_t start = 0;
        for (int i = 0; i < count; i++) {
            const DSPSound* sound = mSource->subSound(list[i].subsound);
            const unsigned int length = sound ? list[i].length : 0;
            if (sound && !(sound->pcmMode() & MODE_COMPRESSED))
                return AUD_ERR_FORMAT;
            if (sound && !sound->pcmData())
                return AUD_ERR_INTERNAL;
            mEntries[i] = Entry {sound, start, length, {}};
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
            if (mEntries[i].length > 0 && frame < mEntries[i].start + mEntries[i].length) {
                select(i);
                mWithin = frame - static_cast<unsigned int>(mEntries[i].start);
                return seekEntry(mWithin);
            }
        mCurrent = mEntryCount;  // past the last entry: the data has ended
        return AUD_OK;
    }

    AUD_RESULT decode(short* out, unsigned int frames, unsigned int* got, bool* ended) final
    {
        if (mEntryCount == 0)
            return decodeEntry(out, frames, got, ended);
        *got = 0;
        while (*got < frames) {
            if (mCurrent >= mEntryCount) {
                *ended = true;
                return AUD_OK;
            }
            const Entry& entry = mEntries[mCurrent];
            const unsigned int want = std::min(frames - *got, entry.length - mWithin);
            unsigned int n = 0;
            bool end = false;
            short* at = out + static_cast<size_t>(*got) * mChannels;
            const AUD_RESULT result = decodeEntry(at, want, &n, &end);
            if (result != AUD_OK)
                return result;
            if (n < want) {
                // Data shorter than its entry: silence keeps the next entry on time.
                std::memset(at + static_cast<size_t>(n) * mChannels, 0,
                    static_cast<size_t>(want - n) * mChannels * sizeof(short));
                n = want;
            }
            mWithin += n;
            *got += n;
            if (mWithin >= entry.length) {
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

    struct Entry {
        const DSPSound* sound;
        uint64_t start;  // frames of the entries before it
        unsigned int length;
        unsigned int words[ENTRY_WORDS];
    };
    unsigned int mSingleWords[ENTRY_WORDS] = {};
    Entry* mEntries = nullptr;
    int mEntryCapacity = 0;
    int mEntryCount = 0;
    int mCurrent = 0;
    unsigned int mWithin = 0;

    void useData(int slot)
    {
        mData = static_cast<const unsigned char*>(mEntries[slot].sound->pcmData());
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

// The registered codec a unit decodes with: a copy of its description in
// the unit's own instance, reading the sample's data in place through the
// unit's memory file. Everything the codec needs while mixing lives in the
// unit, so decoding, seeking and moving between entries allocate nothing.
class DSPCodecEmbedded : public DSPCodecEntries {
public:
    // Each kind's destructor closes first, while the kind can still say
    // what the codec must not free.
    void closeCodec()
    {
        if (!mCodec)
            return;
        beforeClose();
        if (mCodec->mDescription.close)
            mCodec->mDescription.close(&mCodec->mState);
        mCodec->mState.filehandle = nullptr;
        mCodec->mState.waveformat = nullptr;
        mCodec->~Codec();
        mCodec = nullptr;
    }

    // Copies the codec's description into the unit's instance and points it
    // at the unit's file and wave format. An unregistered codec answers 66.
    AUD_RESULT embed(DSPSystem* system)
    {
        const AUD_CODEC_DESCRIPTION_EX* description = ownDescription();
        AUD_RESULT result = AUD_OK;
        if (!description) {
            AUD_CODEC_DESCRIPTION_EX* found = nullptr;
            result = findRegistered(system, registeredName(), &found);
            if (result != AUD_OK)
                return result;
            description = found;
        }
        if (description->size < 0 || static_cast<size_t>(description->size) > codecMemoryBytes())
            return AUD_ERR_INTERNAL;
        std::memset(codecMemory(), 0, codecMemoryBytes());
        Codec* codec = new (codecMemory()) Codec();
        codec->mDescription = *description;
        // The unit's only sub-sound format is its own record.
        codec->mDescription.getwaveformat = Codec::defaultGetWaveFormat;
        codec->mState.filehandle = &mFile;
        codec->mState.waveformat = &mWaveFormat;
        codec->mState.numsubsounds = 0;
        codec->mFlags |= CODEC_FLAG_HAS_LENGTH;
        mCodec = codec;
        result = setUpCodec();
        if (result != AUD_OK)
            return result;
        return AUD_OK;
    }

protected:
    // Registered codecs are found by name; a kind with a codec of its own
    // answers its description instead.
    virtual const char* registeredName() const { return nullptr; }
    virtual const AUD_CODEC_DESCRIPTION_EX* ownDescription() const { return nullptr; }
    virtual unsigned char* codecMemory() = 0;
    virtual size_t codecMemoryBytes() const = 0;
    // Once, when the codec is embedded: what it keeps for good.
    virtual AUD_RESULT setUpCodec() { return AUD_OK; }
    // Before the codec's close: what it must not free.
    virtual void beforeClose() { }
    // Each time a voice takes the unit, before its entries are bound.
    virtual AUD_RESULT startCodec() { return AUD_OK; }

    AUD_RESULT startBinding() final
    {
        if (!mCodec) {
            // A unit built by the registry alone embeds its codec at its first play.
            const AUD_RESULT result = embed(getSystem());
            if (result != AUD_OK)
                return result;
        }
        mCodec->mState.filehandle = &mFile;
        mCodec->mState.waveformat = &mWaveFormat;
        mCodec->mState.numsubsounds = 0;
        mCodec->mDataStart = 0;
        mCodec->mCurrentSubsound = 0;
        mWaveFormat = AUD_CODEC_WAVEFORMAT {};
        mWaveFormat.format = mSource->pcmFormat();
        mWaveFormat.channels = mChannels;
        mWaveFormat.frequency = static_cast<int>(mSource->pcmFrequency());
        return startCodec();
    }

    // The file over the current entry's data, from its first byte.
    void openFile(unsigned int lengthPcm)
    {
        mFile.init(nullptr, mDataBytes, 0);
        mFile.open(mData, mDataBytes, 0, nullptr);
        mWaveFormat.lengthbytes = mDataBytes;
        mWaveFormat.lengthpcm = lengthPcm;
        mCodec->mReadAheadPosition = 0;
        mCodec->mReadAheadFill = 0;
    }

    // A seek: the codec forgets what it decoded, then places itself.
    AUD_RESULT seekEntry(unsigned int frame) override
    {
        mCodec->mReadAheadPosition = 0;
        mCodec->mReadAheadFill = 0;
        if (mCodec->mReadAhead && mCodec->mReadAheadSize)
            std::memset(mCodec->mReadAhead, 0, mCodec->mReadAheadSize);
        if (mCodec->mDescription.reset)
            mCodec->mDescription.reset(&mCodec->mState);
        return mCodec->setPosition(0, frame, AUD_TIMEUNIT_PCM);
    }

    AUD_RESULT decodeEntry(short* out, unsigned int frames, unsigned int* got, bool* ended) override
    {
        const unsigned int frameBytes = static_cast<unsigned int>(mChannels) * sizeof(short);
        *got = 0;
        int empty = 0;
        while (*got < frames) {
            unsigned int bytes = 0;
            const AUD_RESULT result =
                mCodec->read(out + static_cast<size_t>(*got) * mChannels, (frames - *got) * frameBytes, &bytes);
            *got += bytes / frameBytes;
            if (result == AUD_ERR_FILE_EOF) {
                *ended = true;
                return AUD_OK;
            }
            if (result != AUD_OK)
                return result;
            // A frame the decoder refuses gives nothing; data that gives
            // nothing for long is taken as ended rather than spun on.
            empty = bytes == 0 ? empty + 1 : 0;
            if (empty > MAX_EMPTY_READS) {
                *ended = true;
                return AUD_OK;
            }
        }
        return AUD_OK;
    }

    MemoryFile mFile;
    AUD_CODEC_WAVEFORMAT mWaveFormat {};

private:
    static constexpr int MAX_EMPTY_READS = 64;

    static AUD_RESULT findRegistered(DSPSystem* system, const char* name, AUD_CODEC_DESCRIPTION_EX** found)
    {
        PluginFactory* registry = system ? system->getPluginFactory() : nullptr;
        int count = 0;
        if (!registry || !name || registry->getNumCodecs(&count) != AUD_OK)
            return AUD_ERR_PLUGIN_MISSING;
        for (int i = 0; i < count; i++) {
            unsigned int handle = 0;
            AUD_CODEC_DESCRIPTION_EX* description = nullptr;
            if (registry->getCodecHandle(i, &handle) == AUD_OK && registry->getCodec(handle, &description) == AUD_OK &&
                description->name && std::strcmp(description->name, name) == 0) {
                *found = description;
                return AUD_OK;
            }
        }
        return AUD_ERR_PLUGIN_MISSING;
    }
};

// Room for a codec instance with its members after the base.
template <class Members> struct CodecMemory {
    alignas(alignof(Codec)) unsigned char bytes[CODEC_MEMBERS_OFFSET + sizeof(Members)];
};

// IMA ADPCM through the WAV codec, block by block.
class DSPCodecIMAADPCM : public DSPCodecEmbedded {
public:
    ~DSPCodecIMAADPCM() override
    {
        closeCodec();
        AUD_Free(mBlock);
        AUD_Free(mDecoded);
    }

protected:
    const char* registeredName() const override { return "AUD Wav Codec"; }
    unsigned char* codecMemory() override { return mCodecMemory.bytes; }
    size_t codecMemoryBytes() const override { return sizeof(mCodecMemory.bytes); }

    AUD_RESULT setUpCodec() override
    {
        CodecWav* wav = CodecWav::of(mCodec);
        if (!wav)
            return AUD_ERR_INTERNAL;
        std::memset(wav->mFormatStorage, 0, sizeof(wav->mFormatStorage));
        wav->mFormatStorage[0] = TAG_IMAADPCM;
        wav->mFmt = wav->mFormatStorage;
        wav->mOwnsBlockBuffer = false;
        return grow(DEFAULT_BLOCK_BYTES * 2, DEFAULT_BLOCK_FRAMES * 2);
    }

    void beforeClose() override
    {
        mCodec->mBlockBuffer = nullptr;
        mCodec->mReadAhead = nullptr;
        mCodec->mReadAheadMemory = nullptr;
        CodecWav::of(mCodec)->mOwnsBlockBuffer = false;
    }

    AUD_RESULT startCodec() override
    {
        // The file codecs may have set the unit up for a sample of their own.
        CodecWav* wav = CodecWav::of(mCodec);
        wav->mFmt = wav->mFormatStorage;
        wav->mOwnsBlockBuffer = false;
        mCodec->mBlockBuffer = mBlock;
        mCodec->mReadAheadMemory = nullptr;
        mCodec->mReadAhead = reinterpret_cast<unsigned char*>(mDecoded);
        return AUD_OK;
    }

    AUD_RESULT bindEntry(int slot, const DSPSound* sound) override
    {
        unsigned int bytes = 0, frames = 0;
        if (!sound->pcmCodecBlock(&bytes, &frames)) {
            // The library's own layout: 64 frames in 36 bytes per channel.
            bytes = DEFAULT_BLOCK_BYTES * static_cast<unsigned int>(mChannels);
            frames = DEFAULT_BLOCK_FRAMES;
        }
        if (mChannels > 2 || frames == 0 || bytes < CodecWav::imaBlockBytes(frames, mChannels))
            return AUD_ERR_FORMAT;
        const AUD_RESULT result = grow(bytes, frames * static_cast<unsigned int>(mChannels));
        if (result != AUD_OK)
            return result;
        entryWords(slot)[0] = bytes;
        entryWords(slot)[1] = frames;
        entryWords(slot)[2] = sound->pcmLength();
        enterEntry(slot);
        return AUD_OK;
    }

    void enterEntry(int slot) override
    {
        const unsigned int* words = entryWords(slot);
        mCodec->mBlockBufferSize = words[0];
        mCodec->mBlockSamples = words[1];
        mCodec->mReadAheadSize = words[1] * static_cast<unsigned int>(mChannels) * sizeof(short);
        CodecWav::of(mCodec)->mSamplesPerBlock = words[1];
        mWaveFormat.format = AUD_SOUND_FORMAT_IMAADPCM;
        mWaveFormat.blockalign = static_cast<int>(words[0]);
        openFile(words[2]);
    }

private:
    static constexpr unsigned char TAG_IMAADPCM = 0x11;
    static constexpr unsigned int DEFAULT_BLOCK_BYTES = 36;
    static constexpr unsigned int DEFAULT_BLOCK_FRAMES = 64;

    CodecMemory<CodecWav> mCodecMemory;
    unsigned char* mBlock = nullptr;
    unsigned int mBlockCapacity = 0;
    short* mDecoded = nullptr;
    unsigned int mDecodedCapacity = 0;

    // Grown when a voice takes the unit for a sample of larger blocks, never while mixing.
    AUD_RESULT grow(unsigned int blockBytes, unsigned int samples)
    {
        if (blockBytes > mBlockCapacity) {
            void* grown = AUD_Alloc(blockBytes);
            if (!grown)
                return AUD_ERR_MEMORY;
            AUD_Free(mBlock);
            mBlock = static_cast<unsigned char*>(grown);
            mBlockCapacity = blockBytes;
        }
        if (samples > mDecodedCapacity) {
            void* grown = AUD_Alloc(samples * static_cast<unsigned int>(sizeof(short)));
            if (!grown)
                return AUD_ERR_MEMORY;
            AUD_Free(mDecoded);
            mDecoded = static_cast<short*>(grown);
            mDecodedCapacity = samples;
        }
        if (mCodec)
            startCodec();
        return AUD_OK;
    }
};

// MPEG audio through the MPEG codec, one whole frame per read into the
// unit's read-ahead room. Where each frame starts is indexed when a voice
// takes the unit and handed to the codec as its frame table, so a seek or a
// loop decodes from a few frames before its target, never from the start.
class DSPCodecMPEG : public DSPCodecEmbedded {
public:
    ~DSPCodecMPEG() override
    {
        closeCodec();
        AUD_Free(mFrames);
    }

protected:
    const char* registeredName() const override { return "AUD MPEG Codec"; }
    unsigned char* codecMemory() override { return mCodecMemory.bytes; }
    size_t codecMemoryBytes() const override { return sizeof(mCodecMemory.bytes); }

    AUD_RESULT setUpCodec() override
    {
        MPEGDecoder::initTables();
        return CodecMPEG::of(mCodec)->allocateDecoder(1);
    }

    void beforeClose() override
    {
        CodecMPEG* mpeg = CodecMPEG::of(mCodec);
        if (mpeg->mStates) {
            mpeg->mStates[0].frameOffsets = nullptr;
            mpeg->mStates[0].frameCount = 0;
        }
        mCodec->mReadAhead = nullptr;
        mCodec->mReadAheadMemory = nullptr;
    }

    AUD_RESULT startCodec() override
    {
        CodecMPEG* mpeg = CodecMPEG::of(mCodec);
        AUD_RESULT result = mpeg->allocateDecoder(1);
        if (result != AUD_OK)
            return result;
        mpeg->mAccurate = true;
        mpeg->mStreamCount = 0;
        mCodec->mFlags &= ~static_cast<unsigned int>(MPEG_FLAG_SBK_FRAMES | MPEG_FLAG_VERIFY_NEXT);
        mCodec->mReadAheadMemory = nullptr;
        mCodec->mReadAhead = mReadAheadRoom;
        mCodec->mReadAheadSize = static_cast<unsigned int>(mChannels) * FRAME_BYTES_PER_CHANNEL;
        mCodec->mBlockSamples = FRAME_SAMPLES;
        mWaveFormat.format = AUD_SOUND_FORMAT_MPEG;
        mWaveFormat.blockalign = static_cast<int>(mCodec->mReadAheadSize);
        mpeg->mDecoder->setSoundChannels(mChannels);
        mIndexed = 0;
        return AUD_OK;
    }

    AUD_RESULT bindEntry(int slot, const DSPSound* sound) override
    {
        unsigned int* words = entryWords(slot);
        // A bank's frames are padded: the sample's codec says how.
        const Codec* owner = sound->pcmCodec();
        words[3] = owner ? owner->mFlags & FRAME_FLAGS : 0;
        CodecMPEG::of(mCodec)->mDecoder->setFlags(static_cast<int>(words[3]));
        words[0] = mIndexed;
        const AUD_RESULT result = indexFrames(&words[2]);
        words[1] = mIndexed - words[0];
        enterEntry(slot);
        return result;
    }

    void enterEntry(int slot) override
    {
        const unsigned int* words = entryWords(slot);
        CodecMPEG* mpeg = CodecMPEG::of(mCodec);
        mpeg->mStates[0].frameOffsets = words[1] ? mFrames + words[0] : nullptr;
        mpeg->mStates[0].frameCount = words[1];
        const unsigned int samples = words[2] ? words[2] : FRAME_SAMPLES;
        mpeg->mDecodedBytesPerFrame = samples * static_cast<unsigned int>(mChannels) * sizeof(short);
        mpeg->mLengthBytes = mDataBytes;
        mCodec->mFlags = (mCodec->mFlags & ~FRAME_FLAGS) | words[3];
        mpeg->mDecoder->setFlags(static_cast<int>(words[3]));
        openFile(words[1] * samples);
        mpeg->resetInternal(mCodec);
    }

private:
    static constexpr unsigned int FRAME_SAMPLES = 1152;
    static constexpr unsigned int FRAME_BYTES_PER_CHANNEL = FRAME_SAMPLES * sizeof(short);
    static constexpr unsigned int FRAME_FLAGS = MPEG_FLAG_SBK_FRAMES | MPEG_FLAG_PAD2 | MPEG_FLAG_PAD4;

    CodecMemory<CodecMPEG> mCodecMemory;
    alignas(alignof(int64_t)) unsigned char mReadAheadRoom[2 * FRAME_BYTES_PER_CHANNEL] = {};
    // Byte offsets of the frames in their entry's data, every entry's in turn.
    uint32_t* mFrames = nullptr;
    unsigned int mIndexed = 0;
    unsigned int mFrameCapacity = 0;

    static unsigned int samplesPerFrame(const unsigned char* header)
    {
        const bool mpeg1 = (header[1] & 0x08) != 0;
        switch ((header[1] >> 1) & 3) {
        case 3: return 384;
        case 2: return 1152;
        case 1: return mpeg1 ? 1152 : 576;
        default: return 0;
        }
    }

    // The size of a frame of the unit's channel count at `at`; false when none starts there.
    bool frameAt(unsigned int at, unsigned int* total)
    {
        if (at + 4 > mDataBytes)
            return false;
        const unsigned char* p = mData + at;
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
            return false;
        int frequency = 0, channels = 0, size = 0;
        if (CodecMPEG::of(mCodec)->mDecoder->decodeHeader(p, &frequency, &channels, &size) != MPEGDecoder::OK ||
            size <= 0 || channels != mChannels)
            return false;
        *total = static_cast<unsigned int>(size) + 4;
        return true;
    }

    // On the voice's thread when it takes the unit, never while mixing:
    // appends the frames of the data to the index.
    AUD_RESULT indexFrames(unsigned int* samples)
    {
        *samples = 0;
        unsigned int at = 0, total = 0;
        while (at + 4 <= mDataBytes) {
            if (!frameAt(at, &total)) {
                ++at;
                continue;
            }
            if (at + total > mDataBytes)
                break;
            if (mIndexed == mFrameCapacity) {
                const unsigned int capacity = mFrameCapacity ? mFrameCapacity * 2 : 1024;
                void* grown = AUD_Realloc(mFrames, capacity * static_cast<unsigned int>(sizeof(uint32_t)));
                if (!grown)
                    return AUD_ERR_MEMORY;
                mFrames = static_cast<uint32_t*>(grown);
                mFrameCapacity = capacity;
            }
            if (*samples == 0)
                *samples = samplesPerFrame(mData + at);
            mFrames[mIndexed++] = at;
            at += total;
        }
        CodecMPEG::of(mCodec)->mDecoder->clearLayerLock();
        return AUD_OK;
    }
};

// PCM16 through the raw codec's description: read in place, a seek is only
// a new read offset.
class DSPCodecRaw : public DSPCodecEmbedded {
public:
    ~DSPCodecRaw() override { closeCodec(); }

protected:
    const AUD_CODEC_DESCRIPTION_EX* ownDescription() const override { return CodecRaw::getDescriptionEx(); }
    unsigned char* codecMemory() override { return mCodecMemory.bytes; }
    size_t codecMemoryBytes() const override { return sizeof(mCodecMemory.bytes); }

    AUD_RESULT startCodec() override
    {
        mWaveFormat.format = AUD_SOUND_FORMAT_PCM16;
        mWaveFormat.blockalign = mChannels * static_cast<int>(sizeof(short));
        return AUD_OK;
    }

    AUD_RESULT bindEntry(int slot, const DSPSound*) override
    {
        enterEntry(slot);
        return AUD_OK;
    }

    void enterEntry(int) override { openFile(mDataBytes / (static_cast<unsigned int>(mChannels) * sizeof(short))); }

private:
    CodecMemory<CodecRaw> mCodecMemory;
};
template <class Unit> Unit* construct()
{
    void* memory = AUD_CallocType(sizeof(Unit), MEMORY_TYPE_CODEC_UNIT);
    return memory ? new (memory) Unit() : nullptr;
}

template <class Unit> AUD_RESULT build(DSPSystem* system, int kind, int blockLength, DSPCodec** unit)
{
    Unit* made = construct<Unit>();
    if (!made)
        return AUD_ERR_MEMORY;
    AUD_DSP_DESCRIPTION_EX description {};
    DSPCodec::describe(&description, kind, blockLength);
    description.mSize = static_cast<int>(sizeof(Unit));
    DSPI* in = made;
    AUD_RESULT result = system->createDSP(&description, &in, false);
    if (result != AUD_OK) {
        made->~Unit();
        AUD_Free(made);
        return result;
    }
    result = made->embed(system);
    if (result != AUD_OK) {
        made->release(false);
        made->~Unit();
        AUD_Free(made);
        return result;
    }
    *unit = made;
    return AUD_OK;
}

}  // namespace

AUD_RESULT createCodecUnit(DSPSystem* system, int kind, int blockLength, DSPCodec** unit)
{
    if (!system || !unit)
        return AUD_ERR_INVALID_PARAM;
    switch (kind) {
    case AUD_DSP_CATEGORY_CODEC_MPEG: return build<DSPCodecMPEG>(system, kind, blockLength, unit);
    case AUD_DSP_CATEGORY_CODEC_IMAADPCM: return build<DSPCodecIMAADPCM>(system, kind, blockLength, unit);
    case AUD_DSP_CATEGORY_CODEC_RAW: return build<DSPCodecRaw>(system, kind, blockLength, unit);
    default: return AUD_ERR_FORMAT;
    }
}

DSPI* constructCodecUnit(int kind)
{
    switch (kind) {
    case AUD_DSP_CATEGORY_CODEC_MPEG: return construct<DSPCodecMPEG>();
    case AUD_DSP_CATEGORY_CODEC_IMAADPCM: return construct<DSPCodecIMAADPCM>();
    case AUD_DSP_CATEGORY_CODEC_RAW: return construct<DSPCodecRaw>();
    default: return nullptr;
    }
}

}  // namespace AUD
