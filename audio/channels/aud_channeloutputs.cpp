/*
 * Creates and destroys the voices of the emulated and software outputs. Two templates do the work
 * for both kinds: initVoices makes a ChannelPool and one block of memory, builds the voices in it
 * and registers each with the pool, and releaseVoices undoes this, also after an init that failed
 * halfway. The pool and the block live in the output's mChannelPool and mChannels fields.
 */
#include "audio/channels/aud_channeloutputs.h"

#include "audio/channels/aud_channelemulated.h"
#include "audio/channels/aud_channelpool.h"
#include "audio/channels/aud_channelsoftware.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_outputemulated.h"
#include "audio/core/aud_outputsoftware.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace AUD {

namespace {

// The count sits before the voices so release knows how many to destroy.
template <class Voice> struct VoiceSet {
    // Voices constructed so far, which during a failed init is less than the number asked for.
    int count;
    Voice* voices;
};

template <class Voice, class Kind> void releaseVoices(Kind& output)
{
    // The pool closes the voices through its own pointers, so it must go while they are still
    // alive.
    if (output.mChannelPool)
        static_cast<ChannelPool*>(output.mChannelPool)->release();
    output.mChannelPool = nullptr;
    VoiceSet<Voice>* set = static_cast<VoiceSet<Voice>*>(output.mChannels);
    if (!set)
        return;
    for (int i = 0; i < set->count; ++i)
        set->voices[i].~Voice();
    AUD_Free(set);
    output.mChannels = nullptr;
}

template <class Voice, class Kind> AUD_RESULT initVoices(Kind& output, ChannelSystem* system, int count, void* extra)
{
    if (!system)
        return AUD_ERR_UNINITIALIZED;
    if (count < 0)
        return AUD_ERR_INVALID_PARAM;
    if (count == 0)
        return AUD_OK;
    if (output.mChannelPool)
        return AUD_ERR_INITIALIZED;
    ChannelPool* pool = nullptr;
    AUD_RESULT result = ChannelPool::create(&pool);
    if (result != AUD_OK)
        return result;
    result = pool->init(system, &output, count);
    void* memory = nullptr;
    if (result == AUD_OK) {
        // The 16 extra bytes leave room to align the first voice.
        memory = AUD_Calloc(
            static_cast<unsigned int>(sizeof(VoiceSet<Voice>) + 16 + sizeof(Voice) * static_cast<size_t>(count)));
        if (!memory)
            result = AUD_ERR_MEMORY;
    }
    if (result != AUD_OK) {
        pool->release();
        return result;
    }
    VoiceSet<Voice>* set = static_cast<VoiceSet<Voice>*>(memory);
    set->count = 0;
    // Rounds the address after the header up to a multiple of 16: 0x1008 becomes 0x1010, and
    // 0x1010 stays.
    set->voices = reinterpret_cast<Voice*>((reinterpret_cast<uintptr_t>(set + 1) + 15) & ~static_cast<uintptr_t>(15));
    // Stored before any voice is set up, so that releaseVoices can clean up a partial set.
    output.mChannelPool = pool;
    output.mChannels = set;
    for (int i = 0; i < count && result == AUD_OK; ++i) {
        Voice* voice = new (&set->voices[i]) Voice();
        // Raised before setChannel, so a voice whose init fails is destroyed too: a failure at i =
        // 2 leaves a count of 3.
        set->count = i + 1;
        result = pool->setChannel(i, voice, extra);
    }
    if (result != AUD_OK)
        releaseVoices<Voice>(output);
    return result;
}

}  // namespace

AUD_RESULT ChannelOutputs::initEmulated(OutputEmulated& output, ChannelSystem* system, int count)
{
    return initVoices<ChannelEmulated>(output, system, count, nullptr);
}

void ChannelOutputs::releaseEmulated(OutputEmulated& output)
{
    releaseVoices<ChannelEmulated>(output);
}

AUD_RESULT ChannelOutputs::initSoftware(OutputSoftware& output, ChannelSystem* system, int count, void* tickSource)
{
    return initVoices<ChannelSoftware>(output, system, count, tickSource);
}

void ChannelOutputs::releaseSoftware(OutputSoftware& output)
{
    releaseVoices<ChannelSoftware>(output);
}

AUD_RESULT ChannelOutputs::getFreeChannel(Output& output, ChannelReal** voices, int count, int* found, bool flag)
{
    return output.getFreeChannel(voices, count, found, flag);
}

}  // namespace AUD
