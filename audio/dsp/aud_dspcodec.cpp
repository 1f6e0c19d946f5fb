/*
 * Feeds a resampler with PCM16 decoded from a sample in memory and keeps a fixed pool of such
 * units. A voice gets a unit from alloc, prepare binds it to a sample and clears old requests, and
 * the read callback lands in fill, which carries out posted seeks and loop counts before it
 * decodes up to the loop end or sample end. A seek travels through the play record: the position
 * is stored first, then a serial is raised, which the mixer compares with the last one it saw. A
 * returned unit is handed out again only once it has finished too.
 */
#include "audio/dsp/aud_dspcodec.h"

#include "audio/core/aud_global.h"
#include "audio/dsp/aud_dspsystem.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace AUD {

namespace {

const unsigned int MODE_LOOP_NORMAL = 0x2;
const int CODEC_UNIT_TYPE = 1000;

}  // namespace

void DSPCodec::describe(AUD_DSP_DESCRIPTION_EX* description, int kind, int blockLength)
{
    *description = AUD_DSP_DESCRIPTION_EX {};
    std::strcpy(description->name, "AUD DSP Codec");
    description->version = 0x00010100;
    // prepare checks a sample's channel count against the unit's description, so this 2 admits
    // mono and stereo.
    description->channels = 2;
    // PCM16 output is what lets readCallback treat its float buffer as shorts.
    description->mFormat = AUD_SOUND_FORMAT_PCM16;
    description->mType = CODEC_UNIT_TYPE;
    description->mCategory = kind;
    description->mResamplerBlockLength = blockLength;
    description->read = readCallback;
}

// A missing sample or a bad channel count returns before anything changes, so the unit keeps its
// earlier binding. After that the order counts: fields first, then the cleared requests, then
// bind, and seekTo(0) only if bind worked.
AUD_RESULT DSPCodec::prepare(const DSPSound* sound, int loopCount, unsigned int loopStart, unsigned int loopLength,
    unsigned int mode, float mixerRate)
{
    if (!sound || !sound->pcmData())
        return AUD_ERR_INTERNAL;
    const int channels = sound->pcmChannels();
    if (channels <= 0 || channels > mDescription.channels)
        return AUD_ERR_TOOMANYCHANNELS;
    mSource = sound;
    mData = static_cast<const unsigned char*>(sound->pcmData());
    mDataBytes = sound->pcmDataBytes();
    mChannels = channels;
    mRingChannels = channels;
    if (mixerRate > 0.0f)
        mOutputRate = static_cast<int>(mixerRate);
    setLength(static_cast<int>(sound->pcmLength()));
    setLoopCount(loopCount);
    DSPPlayRecord* record = getPlayRecord();
    record->mMode.store((mode & MODE_LOOP_NORMAL) ? DSPPlayRecord::MODE_LOOP : 0, std::memory_order_relaxed);
    record->mLoopStart.store(static_cast<int>(loopStart), std::memory_order_relaxed);
    record->mLoopLength.store(static_cast<int>(loopLength), std::memory_order_relaxed);
    // -2 stands for no request, since -1 is a real count: fill never lowers it, so it loops
    // without end.
    record->mLoopCountRequest.store(-2, std::memory_order_relaxed);
    record->mSeekPosition.store(-1, std::memory_order_relaxed);
    record->mStartTime.store(0, std::memory_order_relaxed);
    record->mStopTime.store(0, std::memory_order_relaxed);
    record->mPauseTime.store(0, std::memory_order_relaxed);
    // Taking the current serials as seen keeps a seek or loop change posted for the previous play
    // from being replayed on this one.
    mSeekSerialSeen = record->mSeekSerial.load(std::memory_order_relaxed);
    mLoopSerialSeen = record->mLoopCountSerial.load(std::memory_order_relaxed);
    mPendingSeek = -1;
    mDecodePosition.store(0, std::memory_order_relaxed);
    resetRing();
    mPendingReset.store(-1, std::memory_order_relaxed);
    mSourcePosition.store(0, std::memory_order_relaxed);
    AUD_RESULT result = bind();
    if (result == AUD_OK)
        result = seekTo(0);
    return result;
}

// An unreserved unit may still be playing out, so it must have finished as well; a failed query
// counts as not free.
bool DSPCodec::isFree() const
{
    bool finished = false;
    return !isReserved() && getFinished(&finished) == AUD_OK && finished;
}

unsigned int DSPCodec::getPlayPosition() const
{
    // The upper 32 bits are the whole frames: 0x0000000580000000 gives 5.
    return static_cast<unsigned int>(getSourcePosition() >> 32);
}

AUD_RESULT DSPCodec::setPosition(unsigned int position, bool)
{
    DSPPlayRecord* record = getPlayRecord();
    // The clamp keeps the stored int from going negative, where 0xFFFFFFFF would turn into -1, the
    // mark for no seek.
    record->mSeekPosition.store(
        static_cast<int>(std::min<unsigned int>(position, 0x7FFFFFFF)), std::memory_order_relaxed);
    // Raised after the position is stored; release here pairs with the acquire load in
    // takeRequests, so a new serial guarantees that the position is visible.
    record->mSeekSerial.fetch_add(1, std::memory_order_release);
    postRingReset(position);
    return AUD_OK;
}

AUD_RESULT DSPCodec::readCallback(AUD_DSP_STATE* state, float*, float* out, unsigned int length, int, int outChannels)
{
    DSPCodec* unit = static_cast<DSPCodec*>(state->instance);
    return unit->fill(reinterpret_cast<short*>(out), length, outChannels);
}

// Runs before a block is decoded, so seeks take effect at block boundaries. Two seeks posted
// between blocks collapse into the later one, as only the last position is kept.
void DSPCodec::takeRequests()
{
    DSPPlayRecord* record = getPlayRecord();
    const uint32_t seekSerial = record->mSeekSerial.load(std::memory_order_acquire);
    const int seekPosition = record->mSeekPosition.load(std::memory_order_relaxed);
    if (mPendingSeek != -1 || (seekSerial != mSeekSerialSeen && seekPosition != -1)) {
        const int target = mPendingSeek != -1 ? mPendingSeek : seekPosition;
        if (seekTo(static_cast<unsigned int>(target)) == AUD_OK)
            mDecodePosition.store(static_cast<unsigned int>(target), std::memory_order_relaxed);
        // Marked as seen even when seekTo failed: the seek is not tried again and the decode
        // position stays as it was.
        mSeekSerialSeen = seekSerial;
        mPendingSeek = -1;
    }
    const uint32_t loopSerial = record->mLoopCountSerial.load(std::memory_order_acquire);
    const int loopRequest = record->mLoopCountRequest.load(std::memory_order_relaxed);
    if (loopRequest >= -1 && loopSerial != mLoopSerialSeen) {
        setLoopCount(loopRequest);
        record->mLoopCountRequest.store(-2, std::memory_order_relaxed);
        mLoopSerialSeen = loopSerial;
    }
}

AUD_RESULT DSPCodec::fill(short* out, unsigned int frames, int channels)
{
    // Silence with AUD_OK; requests are left untaken and the position does not move.
    if (hasFlag(DSP_FLAG_DISCONNECT_PENDING) || !mData || channels != mChannels) {
        std::memset(out, 0, static_cast<size_t>(frames) * static_cast<size_t>(channels) * sizeof(short));
        return AUD_OK;
    }
    takeRequests();
    const DSPPlayRecord* record = getPlayRecord();
    unsigned int position = mDecodePosition.load(std::memory_order_relaxed);
    unsigned int remaining = frames;
    AUD_RESULT result = AUD_OK;
    while (remaining > 0) {
        // The loop settings are read again on each pass, so a change made by the voice can apply
        // within the same block.
        const bool loopBit = (record->mMode.load(std::memory_order_relaxed) & DSPPlayRecord::MODE_LOOP) != 0;
        const int loops = getLoopCount();
        const int64_t loopStart = record->mLoopStart.load(std::memory_order_relaxed);
        const int64_t loopLength = record->mLoopLength.load(std::memory_order_relaxed);
        const int64_t length = getLength();
        const bool looping = loopBit && loops != 0 && loopLength > 0;
        // Last frame to play before a jump or the end. With loop start 100 and length 50 it is
        // 149; at position 140 with 64 frames remaining, wanted is 10, and the other 54 come after
        // the jump to 100. An unknown length gives INT64_MAX, which leaves the end to the decoder.
        const int64_t last = looping ? loopStart + loopLength - 1 : (length > 0 ? length - 1 : INT64_MAX);
        const unsigned int wanted =
            position > last ? 0 : static_cast<unsigned int>(std::min<int64_t>(remaining, last - position + 1));
        unsigned int got = 0;
        bool ended = false;
        if (wanted > 0 && (result = decode(out, wanted, &got, &ended)) != AUD_OK)
            break;
        position += got;
        out += static_cast<size_t>(got) * channels;
        remaining -= got;
        // A decode that yields no frames is treated like the end of the data.
        if (!ended && got > 0 && static_cast<int64_t>(position) <= last)
            continue;
        if (looping) {
            if ((result = seekTo(static_cast<unsigned int>(loopStart))) != AUD_OK)
                break;
            position = static_cast<unsigned int>(loopStart);
            // A count of 1 plays the loop section twice: the jump lowers it to 0, and the next
            // pass then runs on to the end of the sample.
            if (loops > 0)
                setLoopCount(loops - 1);
            continue;
        }
        std::memset(out, 0, static_cast<size_t>(remaining) * channels * sizeof(short));
        mDecodePosition.store(position, std::memory_order_relaxed);
        return AUD_ERR_FILE_EOF;
    }
    // A failed decode did not advance out, so the silence also covers whatever it wrote.
    if (result != AUD_OK)
        std::memset(out, 0, static_cast<size_t>(remaining) * channels * sizeof(short));
    mDecodePosition.store(position, std::memory_order_relaxed);
    return result;
}

AUD_RESULT DSPCodecPool::init(DSPSystem* system, int kind, int blockLength, int count, DSPCodecFactory factory)
{
    if (!system || !factory)
        return AUD_ERR_NEEDSSOFTWARE;
    if (count < 0 || count > MAX_UNITS)
        return AUD_ERR_INVALID_PARAM;
    // Repeating init with the same count is harmless; another count needs close first.
    if (mCount > 0)
        return mCount == count ? AUD_OK : AUD_ERR_INTERNAL;
    if (count == 0)
        return AUD_OK;
    mUnits = static_cast<DSPCodec**>(AUD_Calloc(static_cast<unsigned int>(sizeof(DSPCodec*) * count)));
    if (!mUnits)
        return AUD_ERR_MEMORY;
    mSystem = system;
    for (int i = 0; i < count; ++i) {
        DSPCodec* unit = nullptr;
        const AUD_RESULT result = factory(system, kind, blockLength, &unit);
        if (result != AUD_OK) {
            // Limits close to the units already built, so a failure at index 3 releases units 0 to
            // 2.
            mCount = i;
            close();
            return result;
        }
        // Made finished: a fresh unit is free at once.
        unit->setFinished(true, true);
        mUnits[i] = unit;
    }
    mCount = count;
    return AUD_OK;
}

void DSPCodecPool::close()
{
    for (int i = 0; i < mCount; ++i)
        if (DSPCodec* unit = mUnits[i]) {
            unit->release(false);
            // The destructor is called by hand because the memory goes back through AUD_Free, not
            // delete.
            unit->~DSPCodec();
            AUD_Free(unit);
        }
    AUD_Free(mUnits);
    mUnits = nullptr;
    mCount = 0;
}

// Scans from index 0, so low units are reused first; the reservation holds until giveBack.
AUD_RESULT DSPCodecPool::alloc(DSPI** unit)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    for (int i = 0; i < mCount; ++i)
        if (mUnits[i]->isFree()) {
            mUnits[i]->mReserved.store(true, std::memory_order_release);
            *unit = mUnits[i];
            return AUD_OK;
        }
    return AUD_ERR_CHANNEL_ALLOC;
}

// Reserves nothing, so a later alloc can still fail.
AUD_RESULT DSPCodecPool::areAnyFree() const
{
    for (int i = 0; i < mCount; ++i)
        if (mUnits[i]->isFree())
            return AUD_OK;
    return AUD_ERR_CHANNEL_ALLOC;
}

}  // namespace AUD
