#include "audio/channels/aud_channeloutputs.h"

#include "audio/channels/aud_channelemulated.h"
#include "audio/channels/aud_channelpool.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_outputemulated.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace AUD
{

namespace
{

struct EmulatedVoices
{
    int count;
    ChannelEmulated *voices;
};

} // namespace

AUD_RESULT ChannelOutputs::initEmulated(OutputEmulated &output, ChannelSystem *system, int count)
{
    if (!system)
        return AUD_ERR_UNINITIALIZED;
    if (count < 0)
        return AUD_ERR_INVALID_PARAM;
    if (count == 0)
        return AUD_OK;
    if (output.mChannelPool)
        return AUD_ERR_INITIALIZED;
    ChannelPool *pool = nullptr;
    AUD_RESULT result = ChannelPool::create(&pool);
    if (result != AUD_OK)
        return result;
    result = pool->init(system, &output, count);
    void *memory = nullptr;
    if (result == AUD_OK)
    {
        // The count sits before the voices so release knows how many to destroy.
        memory = AUD_Calloc(static_cast<unsigned int>(sizeof(EmulatedVoices) + 16 +
                                                      sizeof(ChannelEmulated) * static_cast<size_t>(count)));
        if (!memory)
            result = AUD_ERR_MEMORY;
    }
    if (result != AUD_OK)
    {
        pool->release();
        return result;
    }
    EmulatedVoices *set = static_cast<EmulatedVoices *>(memory);
    set->count = 0;
    set->voices = reinterpret_cast<ChannelEmulated *>(
        (reinterpret_cast<uintptr_t>(set + 1) + 15) & ~static_cast<uintptr_t>(15));
    output.mChannelPool = pool;
    output.mChannels = set;
    for (int i = 0; i < count && result == AUD_OK; ++i)
    {
        ChannelEmulated *voice = new (&set->voices[i]) ChannelEmulated();
        set->count = i + 1;
        result = pool->setChannel(i, voice, nullptr);
    }
    if (result != AUD_OK)
        releaseEmulated(output);
    return result;
}

void ChannelOutputs::releaseEmulated(OutputEmulated &output)
{
    if (output.mChannelPool)
        static_cast<ChannelPool *>(output.mChannelPool)->release();
    output.mChannelPool = nullptr;
    EmulatedVoices *set = static_cast<EmulatedVoices *>(output.mChannels);
    if (!set)
        return;
    for (int i = 0; i < set->count; ++i)
        set->voices[i].~ChannelEmulated();
    AUD_Free(set);
    output.mChannels = nullptr;
}

AUD_RESULT ChannelOutputs::getFreeChannel(Output &output, ChannelReal **voices, int count, int *found, bool flag)
{
    return output.getFreeChannel(voices, count, found, flag);
}

} // namespace AUD
