/*
 * Supplies the common part of a real voice: its flags, mode, position, loop values and its share
 * in the pool's count of used voices. Steps that need an actual mixer either succeed without
 * effect or answer AUD_ERR_NEEDSSOFTWARE, leaving the work to derived voices. The pool calls init,
 * a prepare call counts the voice as used, and stop or close takes it off again. Positions are
 * kept in PCM frames and converted on the way in and out.
 */
#include "audio/channels/aud_channelreal.h"

#include "audio/channels/aud_channelpool.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_description.h"

#include <algorithm>

namespace AUD {

namespace {

// Bytes and frames of one block of a block format, by channel.
struct BlockShape {
    unsigned int bytes;
    unsigned int frames;
};

// An unlisted format returns false and leaves shape unset, so callers must test the result.
bool blockShape(int format, BlockShape* shape)
{
    switch (format) {
    case AUD_SOUND_FORMAT_PCM8: *shape = {1, 1}; return true;
    case AUD_SOUND_FORMAT_PCM16: *shape = {2, 1}; return true;
    case AUD_SOUND_FORMAT_PCM24: *shape = {3, 1}; return true;
    case AUD_SOUND_FORMAT_PCM32:
    case AUD_SOUND_FORMAT_PCMFLOAT: *shape = {4, 1}; return true;
    case AUD_SOUND_FORMAT_GCADPCM: *shape = {8, 14}; return true;
    case AUD_SOUND_FORMAT_IMAADPCM: *shape = {36, 64}; return true;
    case AUD_SOUND_FORMAT_VAG:
    case AUD_SOUND_FORMAT_HEVAG: *shape = {16, 28}; return true;
    default: return false;
    }
}

// Relies on the order of the format constants between XMA and CELT. For these the conversions
// below return the number unchanged.
bool passesThrough(int format)
{
    return format >= AUD_SOUND_FORMAT_XMA && format <= AUD_SOUND_FORMAT_CELT;
}

}  // namespace

ChannelReal::ChannelReal() = default;

ChannelReal::~ChannelReal() = default;

// Multiplies before dividing, in 64 bits, so that neither rounding nor overflow spoils the result:
// 1600 bytes of stereo GCADPCM are 1600 * 14 / 8 / 2 = 1400 frames. An unknown format or no
// channels gives 0.
unsigned int ChannelReal::pcmFromBytes(unsigned int bytes, int format, int channels)
{
    if (passesThrough(format))
        return bytes;
    BlockShape shape;
    if (channels <= 0 || !blockShape(format, &shape))
        return 0;
    return static_cast<unsigned int>(
        static_cast<uint64_t>(bytes) * shape.frames / shape.bytes / static_cast<unsigned int>(channels));
}

// Rounds down for one channel and multiplies by the channels last, so the result divides evenly
// among them: 100 frames of stereo IMAADPCM give 100 * 36 / 64 = 56, times 2 = 112 bytes.
unsigned int ChannelReal::bytesFromPcm(unsigned int pcm, int format, int channels)
{
    if (passesThrough(format))
        return pcm;
    BlockShape shape;
    if (channels <= 0 || !blockShape(format, &shape))
        return 0;
    return static_cast<unsigned int>(
        static_cast<uint64_t>(pcm) * shape.bytes / shape.frames * static_cast<unsigned int>(channels));
}

AUD_RESULT ChannelReal::getMemoryUsedImpl(MemoryTracker* tracker)
{
    MemoryTracker::add(tracker, 0, MEMORY_BIT, sizeof(ChannelReal));
    return AUD_OK;
}

AUD_RESULT ChannelReal::getMemoryUsed(MemoryTracker* tracker)
{
    return MemoryTracker::countOnce(mCounted, tracker, [this, tracker]() { return getMemoryUsedImpl(tracker); });
}

// Succeeds although it does nothing, because ChannelI::update breaks off at the first voice that
// returns an error.
AUD_RESULT ChannelReal::update3D()
{
    return AUD_OK;
}

AUD_RESULT ChannelReal::moveChannelGroup(ChannelGroupI*, ChannelGroupI*, bool)
{
    return AUD_OK;
}

// Returns the voice to a blank state with a loop count of -1. The last argument, which setChannel
// passes through, is not used at this level.
AUD_RESULT ChannelReal::init(int index, ChannelSystem* system, Output* output, void*)
{
    mSound = nullptr;
    mMode.store(0, std::memory_order_relaxed);
    mFlags = 0;
    mPosition = 0;
    mDirection = 0;
    mLoopCount.store(-1, std::memory_order_relaxed);
    mIndex = index;
    mSystem = system;
    mOutput = output;
    return AUD_OK;
}

AUD_RESULT ChannelReal::close()
{
    // The qualified name runs this class's stop even when a derived voice overrides it.
    return ChannelReal::stop();
}

void ChannelReal::countInPool()
{
    // A voice prepared again without a stop in between is still one voice in use.
    if (mPool && !mCountedInPool)
        mPool->voicePrepared();
    mCountedInPool = true;
}

void ChannelReal::uncountInPool()
{
    // Stopping (or closing) a voice that is not in use must not push the count below zero.
    if (mPool && mCountedInPool)
        mPool->voiceStopped();
    mCountedInPool = false;
}

AUD_RESULT ChannelReal::prepareSound()
{
    mPosition = 0;
    countInPool();
    return AUD_OK;
}

AUD_RESULT ChannelReal::prepareDSP(DSPI* unit)
{
    // The unit is noted, then the base prepareSound rewinds and counts the voice; a derived
    // prepareSound is not run for a unit.
    mDSP = unit;
    return ChannelReal::prepareSound();
}

AUD_RESULT ChannelReal::start()
{
    return AUD_OK;
}

AUD_RESULT ChannelReal::update(int)
{
    return AUD_OK;
}

AUD_RESULT ChannelReal::updateStream()
{
    return AUD_OK;
}

AUD_RESULT ChannelReal::stop()
{
    uncountInPool();
    // FLAG_IN_USE is left as it was, and the pool's scan looks at that flag too, so a stop alone
    // does not settle whether the voice can be handed out.
    changeFlags(FLAG_RESERVED | FLAG_PAUSED | FLAG_PLAYING, FLAG_STOPPED);
    return AUD_OK;
}

AUD_RESULT ChannelReal::setPaused(bool paused)
{
    changeFlags(paused ? 0 : FLAG_PAUSED, paused ? FLAG_PAUSED : 0);
    return AUD_OK;
}

AUD_RESULT ChannelReal::getPaused(bool* paused)
{
    if (!paused)
        return AUD_ERR_INVALID_PARAM;
    *paused = hasFlag(FLAG_PAUSED);
    return AUD_OK;
}

AUD_RESULT ChannelReal::setVolume(float)
{
    return AUD_OK;
}

AUD_RESULT ChannelReal::setFrequency(float)
{
    return AUD_OK;
}

AUD_RESULT ChannelReal::setPan(float, float)
{
    return AUD_OK;
}

AUD_RESULT ChannelReal::setDelay()
{
    return AUD_OK;
}

// A bad unit fails even without a sound, while a good one without a sound succeeds and changes
// nothing. At 44100 Hz, 1500 ms become frame 66150; a target past the end is cut to the sound's
// length.
AUD_RESULT ChannelReal::setPosition(unsigned int position, unsigned int unit)
{
    if (unit != AUD_TIMEUNIT_MS && unit != AUD_TIMEUNIT_PCM && unit != AUD_TIMEUNIT_PCMBYTES)
        return AUD_ERR_FORMAT;
    if (!mSound)
        return AUD_OK;
    unsigned int pcm = position;
    if (unit == AUD_TIMEUNIT_MS)
        pcm = static_cast<unsigned int>(static_cast<double>(position) * mSound->pcmFrequency() / 1000.0);
    else if (unit == AUD_TIMEUNIT_PCMBYTES)
        pcm = pcmFromBytes(position, mSound->pcmFormat(), mSound->pcmChannels());
    mPosition = std::min(pcm, mSound->pcmLength());
    return AUD_OK;
}

AUD_RESULT ChannelReal::setPositionEx(unsigned int position, unsigned int unit, bool)
{
    return setPosition(position, unit);
}

// Besides the plain units it takes five sentence units, which locate the position within a sound
// made of several subsounds played in turn.
AUD_RESULT ChannelReal::getPosition(unsigned int* position, unsigned int unit)
{
    if (!position || !mSound)
        return AUD_ERR_INVALID_PARAM;
    // This bit is dropped first, so a unit reads the same with or without it.
    unit &= ~0x10000000u;
    const unsigned int sentenceUnits = 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x100000;
    const bool sentenceUnit =
        (unit == 0x10000 || unit == 0x20000 || unit == 0x40000 || unit == 0x80000 || unit == 0x100000);
    if (!sentenceUnit && unit != AUD_TIMEUNIT_MS && unit != AUD_TIMEUNIT_PCM && unit != AUD_TIMEUNIT_PCMBYTES)
        return AUD_ERR_FORMAT;
    unsigned int pcm = mPosition;
    int entryIndex = 0;
    if (unit & sentenceUnits) {
        const int count = mSound->sentenceCount();
        const DSPSentenceEntry* entries = mSound->sentenceEntries();
        if (count <= 0 || !entries)
            return AUD_ERR_INVALID_PARAM;
        // Takes off the length of each entry already played. With entries of 1000 and 500 frames,
        // position 1200 ends at index 1 with 200 frames left over. Past the last entry the index
        // equals count.
        for (; entryIndex < count; ++entryIndex) {
            const DSPSound* sub = mSound->subSound(entries[entryIndex].subsound);
            if (!sub || pcm < sub->pcmLength())
                break;
            pcm -= sub->pcmLength();
        }
        if (unit == 0x80000 || unit == 0x100000) {
            *position = static_cast<unsigned int>(entryIndex);
            return AUD_OK;
        }
        // From here the remainder within the entry is converted like a plain position.
        unit = unit == 0x10000 ? AUD_TIMEUNIT_MS : (unit == 0x20000 ? AUD_TIMEUNIT_PCM : AUD_TIMEUNIT_PCMBYTES);
    }
    if (unit == AUD_TIMEUNIT_MS) {
        // A sound without a frequency reports 0 ms rather than dividing by zero.
        const float frequency = mSound->pcmFrequency();
        *position = frequency > 0.0f ? static_cast<unsigned int>(static_cast<float>(pcm) / frequency * 1000.0f) : 0;
    } else if (unit == AUD_TIMEUNIT_PCMBYTES)
        *position = bytesFromPcm(pcm, mSound->pcmFormat(), mSound->pcmChannels());
    else
        *position = pcm;
    return AUD_OK;
}

AUD_RESULT ChannelReal::setLoopPoints(unsigned int start, unsigned int length)
{
    if (!mSound)
        return AUD_ERR_INVALID_PARAM;
    const uint64_t total = mSound->pcmLength();
    // The sum is taken in 64 bits so that a huge length cannot wrap past the test. In a sound of
    // 1000 frames, start 600 with length 400 just fits, and start 1000 is refused.
    if (start >= total || static_cast<uint64_t>(start) + length > total)
        return AUD_ERR_INVALID_PARAM;
    mLoopStart.store(start, std::memory_order_relaxed);
    mLoopLength.store(length, std::memory_order_relaxed);
    return AUD_OK;
}

AUD_RESULT ChannelReal::setLoopCount(int count)
{
    mLoopCount.store(count, std::memory_order_relaxed);
    return AUD_OK;
}

AUD_RESULT ChannelReal::getLoopCount(int* count)
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = mLoopCount.load(std::memory_order_relaxed);
    return AUD_OK;
}

AUD_RESULT ChannelReal::refreshVolume()
{
    return AUD_OK;
}

AUD_RESULT ChannelReal::set3DAttributes()
{
    return AUD_OK;
}

AUD_RESULT ChannelReal::set3DMinMaxDistance()
{
    return AUD_OK;
}

// Ignores the two values and sets the parent's volume again, giving a derived setVolume the chance
// to work out the level anew.
AUD_RESULT ChannelReal::set3DOcclusion(float, float)
{
    return setVolume(parentVolume());
}

// A reserved voice counts as playing, so one that is taken but not started yet does not look
// finished.
AUD_RESULT ChannelReal::isPlaying(bool* playing, bool)
{
    if (!playing)
        return AUD_ERR_INVALID_PARAM;
    *playing = hasFlag(FLAG_PLAYING | FLAG_RESERVED);
    return AUD_OK;
}

AUD_RESULT ChannelReal::isVirtual(bool* isVirtual)
{
    if (!isVirtual)
        return AUD_ERR_INVALID_PARAM;
    *isVirtual = false;
    return AUD_OK;
}

AUD_RESULT ChannelReal::getSpectrum(float*, int, int, int)
{
    return AUD_ERR_NEEDSSOFTWARE;
}

AUD_RESULT ChannelReal::getWaveData(float*, int, int)
{
    return AUD_ERR_NEEDSSOFTWARE;
}

AUD_RESULT ChannelReal::getDSPHead(DSPI** unit)
{
    // Cleared even though the call fails, so the caller is not left with a stale pointer.
    if (unit)
        *unit = nullptr;
    return AUD_ERR_NEEDSSOFTWARE;
}

// Merges the request into the current mode. Loop, relative and rolloff bits form groups: naming
// one replaces its group, naming none keeps what was set. With several of a group the first in the
// table wins, so MODE_LOOP_OFF beats MODE_LOOP_NORMAL.
AUD_RESULT ChannelReal::setMode(unsigned int mode)
{
    unsigned int current = getMode();
    static const unsigned int loopBits[] = {MODE_LOOP_OFF, MODE_LOOP_NORMAL, MODE_LOOP_BIDI};
    for (unsigned int bit : loopBits)
        if (mode & bit) {
            current = (current & ~(MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) | bit;
            break;
        }
    static const unsigned int relativeBits[] = {MODE_HEADRELATIVE, MODE_WORLDRELATIVE};
    for (unsigned int bit : relativeBits)
        if (mode & bit) {
            current = (current & ~(MODE_HEADRELATIVE | MODE_WORLDRELATIVE)) | bit;
            break;
        }
    static const unsigned int rolloffBits[] = {0x100000, 0x200000, 0x400000, 0x4000000};
    const unsigned int allRolloff = 0x100000 | 0x200000 | 0x400000 | 0x4000000;
    for (unsigned int bit : rolloffBits)
        if (mode & bit) {
            current = (current & ~allRolloff) | bit;
            break;
        }
    // Unlike the groups, these two bits are copied as they come, so leaving one out of the request
    // clears it.
    const unsigned int copied = MODE_IGNOREGEOMETRY | MODE_VIRTUAL_PAUSED;
    current = (current & ~copied) | (mode & copied);
    // 2D wins when both are asked for. The 3D gains go back to neutral in the parent, which the
    // channel's other voices read as well.
    if (mode & MODE_2D) {
        current = (current | MODE_2D) & ~MODE_3D;
        if (mParent) {
            mParent->mDistanceGain = 1.0f;
            mParent->mConeGain = 1.0f;
            mParent->mDopplerFactor = 1.0f;
            mParent->mReverbDirectGain = 1.0f;
            mParent->mOcclusion[0] = 0.0f;
            mParent->mOcclusion[1] = 0.0f;
        }
    } else if (mode & MODE_3D)
        current = (current | MODE_3D) & ~MODE_2D;
    // Stored once, after all changes, so a reader on another thread does not see a half-built
    // mode.
    mMode.store(current, std::memory_order_relaxed);
    return AUD_OK;
}

}  // namespace AUD
