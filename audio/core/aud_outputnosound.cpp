/*
 * Mixes into plain memory instead of a device, in one of two ways. The real-time description
 * simulates a ring: initRealTime sizes it, getPosition moves with the clock, and the polling mixer
 * locks and fills the blocks that position has passed. The non-real-time one mixes a block into
 * the same one-block buffer on each update. Both keep a NoSoundData record in the state's
 * plugindata, made by the first init, reused by a later one and freed by closeOutput.
 */
#include "audio/core/aud_outputnosound.h"

#include <cstring>

#include "audio/core/aud_global.h"
#include "audio/core/aud_outputdeviceless.h"
#include "audio/core/aud_outputpolled.h"
#include "audio/core/aud_outputsystem.h"
#include "audio/platform/aud_os_misc.h"

namespace AUD {

namespace {

// Kept in the output state's plugin data: the registry builds a plain
// output object around the description, so the output's own fields live here.
struct NoSoundData {
    // Bytes in buffer; makeBuffer sets it back to 0 whenever it leaves buffer null.
    unsigned int bufferSize;
    void* buffer;
    // Set by the real-time init only, for getPosition.
    int rate;
    // Set by the non-real-time init only, as the sample count of each update's mix.
    int blockLength;
};

// The largest buffer made: its size is counted in 64 bits, as block length
// times block count times frame size can pass 32 bits and wrap to a small
// block the mixer then writes past.
const uint64_t MAX_BUFFER_BYTES = 0x7FFFFFFFu;

uint64_t bufferBytes(int format, uint64_t samples, int channels)
{
    // For these formats the sample count is taken as a byte count already, with no factor for
    // channels.
    if (format >= 10 && format <= 12)
        return samples;
    return outputBytesForSamples(format, samples) * static_cast<uint64_t>(channels > 0 ? channels : 0);
}

// A buffer of `bytes` in place of the last; AUD_ERR_MEMORY when it cannot be.
AUD_RESULT makeBuffer(NoSoundData* data, uint64_t bytes)
{
    AUD_Free(data->buffer);
    data->buffer = nullptr;
    data->bufferSize = 0;
    // Checked before the cast below, which would cut a larger size down to its low 32 bits.
    if (bytes > MAX_BUFFER_BYTES)
        return AUD_ERR_MEMORY;
    data->buffer = AUD_Calloc(static_cast<unsigned int>(bytes));
    if (!data->buffer)
        return AUD_ERR_MEMORY;
    data->bufferSize = static_cast<unsigned int>(bytes);
    return AUD_OK;
}

// Finds the record or makes it on first use, null when memory runs out. Keeping the old record
// lets makeBuffer find and free the buffer of an earlier init.
NoSoundData* dataOf(AUD_OUTPUT_STATE* state)
{
    if (!state->plugindata)
        state->plugindata = AUD_Calloc(sizeof(NoSoundData));
    return static_cast<NoSoundData*>(state->plugindata);
}

AUD_RESULT getDriverName(AUD_OUTPUT_STATE*, int, char* name, int length)
{
    devicelessDriverName("NoSound Driver", name, length);
    return AUD_OK;
}

AUD_RESULT closeOutput(AUD_OUTPUT_STATE* state)
{
    NoSoundData* data = static_cast<NoSoundData*>(state->plugindata);
    if (data)
        AUD_Free(data->buffer);
    // The buffer goes first, as its only pointer is inside the record.
    AUD_Free(data);
    state->plugindata = nullptr;
    return AUD_OK;
}

AUD_RESULT initRealTime(AUD_OUTPUT_STATE* state, int, unsigned int, int* rate, int channels, int* format,
    int blockLength, int blockCount, void*)
{
    if (!rate || !format || blockLength <= 0 || blockCount <= 0)
        return AUD_ERR_INVALID_PARAM;
    NoSoundData* data = dataOf(state);
    if (!data)
        return AUD_ERR_MEMORY;
    // A block length of 1024 and a count of 4 give 4096 samples; at two bytes a sample and two
    // channels the ring takes 16384 bytes.
    const uint64_t samples = static_cast<uint64_t>(blockLength) * static_cast<uint64_t>(blockCount);
    // A format above 12 keeps whatever size the last init chose.
    const uint64_t bytes = (*format >= 0 && *format <= 12) ? bufferBytes(*format, samples, channels) : data->bufferSize;
    const AUD_RESULT result = makeBuffer(data, bytes);
    if (result != AUD_OK)
        return result;
    data->rate = *rate;
    return AUD_OK;
}

AUD_RESULT getPosition(AUD_OUTPUT_STATE* state, unsigned int* position)
{
    if (!position)
        return AUD_ERR_INVALID_PARAM;
    // Without a record there is no rate to count with, so the position stays at 0.
    const NoSoundData* data = static_cast<const NoSoundData*>(state->plugindata);
    *position = data ? devicelessPosition(data->rate) : 0;
    return AUD_OK;
}

AUD_RESULT lockBuffer(AUD_OUTPUT_STATE* state, unsigned int offset, unsigned int length, void** ptr1, void** ptr2,
    unsigned int* len1, unsigned int* len2)
{
    const NoSoundData* data = static_cast<const NoSoundData*>(state->plugindata);
    if (!data)
        return AUD_ERR_INVALID_PARAM;
    // A record whose buffer could not be made is refused in there, by the null and zero size
    // checks.
    return devicelessLock(data->buffer, data->bufferSize, offset, length, ptr1, ptr2, len1, len2);
}

// Takes format and channel count from the system and ignores the ones passed in, because
// updateNonRealTime receives what the system's mixer writes.
AUD_RESULT initNonRealTime(AUD_OUTPUT_STATE* state, int, unsigned int, int*, int, int*, int blockLength, int, void*)
{
    OutputSystem* system = state->instance ? state->instance->getSystem() : nullptr;
    if (!system || blockLength <= 0)
        return AUD_ERR_INVALID_PARAM;
    const int format = system->getOutputFormat();
    if (format < 0 || format > 12)
        return AUD_ERR_FORMAT;
    NoSoundData* data = dataOf(state);
    if (!data)
        return AUD_ERR_MEMORY;
    // Room for whichever is wider, the output or what a mix of its speaker mode writes.
    int channels = system->getOutputChannels();
    const int mixed = outputMixChannels(system->getSpeakerMode(), channels);
    if (mixed > channels)
        channels = mixed;
    // Stored even if the buffer then fails; updateNonRealTime tests the buffer before it uses this
    // length.
    data->blockLength = blockLength;
    return makeBuffer(data, bufferBytes(format, static_cast<uint64_t>(blockLength), channels));
}

// Nothing here waits for the clock, so mixing runs as fast as the updates come.
AUD_RESULT updateNonRealTime(AUD_OUTPUT_STATE* state)
{
    const NoSoundData* data = static_cast<const NoSoundData*>(state->plugindata);
    if (data && data->buffer && state->readfrommixer)
        state->readfrommixer(state, data->buffer, static_cast<unsigned int>(data->blockLength));
    return AUD_OK;
}

AUD_OUTPUT_DESCRIPTION_EX commonDescription(const char* name, int type, int polling)
{
    AUD_OUTPUT_DESCRIPTION_EX d = devicelessDescription(name, type, polling);
    d.getdrivername = getDriverName;
    d.close = closeOutput;
    return d;
}

}  // namespace

const AUD_OUTPUT_DESCRIPTION_EX* OutputNoSound::getDescriptionEx()
{
    static const AUD_OUTPUT_DESCRIPTION_EX description = [] {
        AUD_OUTPUT_DESCRIPTION_EX d = commonDescription("AUD NoSound Output", TYPE, 1);
        d.init = initRealTime;
        // No unlock is set: the lock hands out plain memory, and polledPass skips a null unlock.
        d.getposition = getPosition;
        d.lock = lockBuffer;
        return d;
    }();
    return &description;
}

const AUD_OUTPUT_DESCRIPTION_EX* OutputNoSound::getDescriptionNonRealTimeEx()
{
    static const AUD_OUTPUT_DESCRIPTION_EX description = [] {
        // With polling at 0 the work hangs on the update operation instead of on position and
        // lock.
        AUD_OUTPUT_DESCRIPTION_EX d = commonDescription("AUD NoSound Output - Non real-time", TYPE_NONREALTIME, 0);
        d.init = initNonRealTime;
        d.update = updateNonRealTime;
        return d;
    }();
    return &description;
}

}  // namespace AUD
