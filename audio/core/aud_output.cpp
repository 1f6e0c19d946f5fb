/*
 * Connects an output's device callbacks to the system's mixer. A device description is copied in,
 * and its operations receive a state record that prepareState refreshes, so that readFromMixer can
 * find its way back to mix. mix then pulls samples from the mixer unit under the DSP locks and
 * moves the shared clocks that Global holds. The free functions turn sample formats and speaker
 * modes into the sizes and channel counts that buffers are laid out with.
 */
#include "audio/core/aud_output.h"

#include <cstring>

#include "audio/core/aud_global.h"
#include "audio/core/aud_outputsystem.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

int outputSampleBytes(int format)
{
    static const int bytes[] = {0, 1, 2, 3, 4, 4, 8, 36, 16, 16, 1, 1, 1};
    return (format >= 0 && format <= 12) ? bytes[format] : 0;
}

// Block formats add one less than the block's samples before dividing, so a started block counts
// in full: 15 samples in format 6 give 28 / 14 = 2 blocks of 8, or 16 bytes.
uint64_t outputBytesForSamples(int format, uint64_t n)
{
    switch (format) {
    case 1: return n;
    case 2: return n * 2;
    case 3: return n * 3;
    case 4:
    case 5: return n * 4;
    case 6: return (n + 13) / 14 * 8;
    case 7: return (n + 63) / 64 * 36;
    case 8:
    case 9: return (n + 27) / 28 * 16;
    case 10:
    case 11:
    case 12: return n;
    default: return 0;
    }
}

int outputMixChannels(int speakerMode, int systemChannels)
{
    return (speakerMode == 2 || speakerMode == 7 || speakerMode == 8 || speakerMode == 1000) ? 2 : systemChannels;
}

AUD_RESULT initOutputChannels(Output& output, int count)
{
    if (!output.getSystem())
        return AUD_ERR_UNINITIALIZED;
    if (count <= 0)
        return AUD_OK;
    // The voices and their pool come with the channel layer; until then the
    // output keeps the count and no pool, so every voice request answers 10.
    output.mRequestedChannels = count;
    return AUD_OK;
}

Output::Output()
{
    mState.instance = this;
    AUD_OS_CriticalSection_Create(&mRecordingLock, false);
}

Output::~Output()
{
    if (mRecordingLock)
        AUD_OS_CriticalSection_Free(mRecordingLock, false);
    mRecordingLock = nullptr;
}

void Output::setDescription(const AUD_OUTPUT_DESCRIPTION_EX& description)
{
    mDescription = description;
}

AUD_OUTPUT_STATE* Output::prepareState()
{
    mState.instance = this;
    mState.readfrommixer = readFromMixer;
    return &mState;
}

AUD_RESULT Output::readFromMixer(AUD_OUTPUT_STATE* state, void* buffer, unsigned int length)
{
    if (!state || !state->instance)
        return AUD_ERR_INVALID_PARAM;
    return state->instance->mix(buffer, length);
}

AUD_RESULT Output::release()
{
    // The device closes first, because close works on the state record inside this object. The
    // explicit destructor call and AUD_Free then require that the object was built in memory from
    // the AUD allocator.
    if (mDescription.close)
        mDescription.close(prepareState());
    this->~Output();
    AUD_Free(this);
    return AUD_OK;
}

AUD_RESULT Output::getFreeChannel(ChannelReal** channels, int count, int* found, bool flag)
{
    if (!mChannelPool)
        return AUD_ERR_CHANNEL_ALLOC;
    return mChannelPool->allocateChannel(channels, -1, count, found, flag);
}

AUD_RESULT Output::getDriverCaps(int driver, unsigned int* caps, int* rate, int* speakerMode)
{
    // These presets are the answer when the description has no caps query. A query that fails
    // leaves the caller's variables and mHardwareChannels as they were.
    unsigned int c = 0;
    int r = 48000;
    int mode = 2;
    int hardware = 0;
    AUD_RESULT result = AUD_OK;
    // The query with a voice count first; then the one with rate and speaker
    // mode, or else the basic one, may change the answers again.
    if (mDescription.getdrivercapsex2)
        result = mDescription.getdrivercapsex2(prepareState(), driver, &c, &r, &mode, &hardware);
    if (result == AUD_OK && mDescription.getdrivercapsex)
        result = mDescription.getdrivercapsex(prepareState(), driver, &c, &r, &mode);
    else if (result == AUD_OK && mDescription.getdrivercaps)
        result = mDescription.getdrivercaps(prepareState(), driver, &c);
    if (result != AUD_OK)
        return result;
    mHardwareChannels = hardware;
    if (caps)
        *caps = c;
    if (rate)
        *rate = r;
    if (speakerMode)
        *speakerMode = mode;
    return AUD_OK;
}

AUD_RESULT Output::mix(void* buffer, unsigned int length)
{
    if (!buffer || length == 0)
        return AUD_ERR_INVALID_PARAM;
    if (!mSystem || !mSystem->hasMixerUnit())
        return AUD_ERR_INVALID_PARAM;
    const int format = mSystem->getOutputFormat();
    if (format < 0 || format > 12)
        return AUD_ERR_FORMAT;
    const int speakerMode = mSystem->getSpeakerMode();
    const int channels = outputMixChannels(speakerMode, mSystem->getOutputChannels());
    // Bytes of one sample across all channels: format 2 in stereo gives 4, so 512 produced samples
    // move the write position by 2048.
    const unsigned int frameBytes = static_cast<unsigned int>(channels * outputSampleBytes(format));

    mSystem->flushForMix();
    // Both locks stay held over the whole loop and are given back in reverse order. Leave the loop
    // by break, as a return would keep them held.
    mSystem->lockDSP();
    mSystem->lockDSPGraph();
    unsigned int produced = 0;
    AUD_RESULT result = AUD_OK;
    while (produced < length) {
        const unsigned int remaining = length - produced;
        unsigned int part = remaining;
        mSystem->setInMix(true);
        // part goes in as the room left and comes back as what was produced. If 1024 are wanted
        // and the unit gives 256, the next read asks for 768.
        result = mSystem->readMixerUnit(
            static_cast<char*>(buffer) + produced * frameBytes, &part, speakerMode, channels, mMixTick);
        ++mMixTick;
        mSystem->setInMix(false);
        if (result != AUD_OK)
            break;
        // A unit claiming more than it was asked for must not move us past the end.
        if (part > remaining)
            part = remaining;
        if (part == 0) {
            // A unit that produces nothing would spin here for ever; the rest is silence.
            std::memset(static_cast<char*>(buffer) + produced * frameBytes, 0, remaining * frameBytes);
            result = AUD_ERR_INTERNAL;
            break;
        }
        produced += part;
    }
    mSystem->unlockDSPGraph();
    mSystem->unlockDSP();

    mSystem->addMixedSamples(produced);
    const int rate = mSystem->getOutputRate();
    if (rate > 0) {
        const float blockMs = static_cast<float>(mSystem->getDSPBlockLength()) / static_cast<float>(rate) * 1000.0f;
        // The clock is fixed point with 32 fraction bits: a block of 480 at 48000 is about 10 ms
        // and adds about 10 * 2^32. It moves by one DSP block per call, whatever length was.
        Global::get()->mMixClockMs.fetch_add(static_cast<uint64_t>(blockMs * 4294967296.0f));
    }
    uint64_t now = 0;
    AUD_OS_Time_GetMs(&now);
    Global::get()->mLastMixMs.store(now);
    return result;
}

}  // namespace AUD
