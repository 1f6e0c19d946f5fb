/*
 * Hands out real voices from a fixed array and takes them back in when a request cannot be met in
 * full. create comes first, then init, which sizes the array and keeps the system and output, then
 * setChannel for each voice, which passes both on. allocateChannel marks voices through their
 * flags, while the count of used voices is kept by the voices themselves. release ends the pool's
 * life.
 */
#include "audio/channels/aud_channelpool.h"

#include "audio/channels/aud_channelreal.h"
#include "audio/core/aud_global.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace AUD {

AUD_RESULT ChannelPool::create(ChannelPool** pool)
{
    if (!pool)
        return AUD_ERR_INVALID_PARAM;
    // Built in place in tracked memory, so release has to run the destructor by hand and free with
    // AUD_Free.
    void* memory = AUD_Calloc(sizeof(ChannelPool));
    if (!memory)
        return AUD_ERR_MEMORY;
    *pool = new (memory) ChannelPool();
    return AUD_OK;
}

AUD_RESULT ChannelPool::init(ChannelSystem* system, Output* output, int count)
{
    if (count < 0)
        return AUD_ERR_INVALID_PARAM;
    // A second init must not lose the voices of the first.
    if (mChannels)
        return AUD_ERR_INITIALIZED;
    if (count > 0) {
        void* array = AUD_Calloc(static_cast<unsigned int>(sizeof(ChannelReal*) * static_cast<size_t>(count)));
        if (!array)
            return AUD_ERR_MEMORY;
        mChannels = static_cast<ChannelReal**>(array);
    }
    mNumChannels = count;
    mSystem = system;
    mOutput = output;
    return AUD_OK;
}

AUD_RESULT ChannelPool::setChannel(int index, ChannelReal* voice, void* extra)
{
    if (!voice || index < 0 || index >= mNumChannels)
        return AUD_ERR_INVALID_PARAM;
    // Entered before its init runs, so release closes the voice even if that init fails.
    mChannels[index] = voice;
    voice->mPool = this;
    return voice->init(index, mSystem, mOutput, extra);
}

ChannelReal* ChannelPool::getChannel(int index) const
{
    return index >= 0 && index < mNumChannels ? mChannels[index] : nullptr;
}

void ChannelPool::reserve(ChannelReal* voice)
{
    voice->changeFlags(
        ChannelReal::FLAG_STOPPED | ChannelReal::FLAG_HELD_BACK, ChannelReal::FLAG_RESERVED | ChannelReal::FLAG_IN_USE);
}

void ChannelPool::unreserve(ChannelReal* voice)
{
    voice->changeFlags(ChannelReal::FLAG_RESERVED | ChannelReal::FLAG_IN_USE, ChannelReal::FLAG_STOPPED);
}

// Index -1 scans for count free voices, all or nothing. An index from 0 up takes that voice
// without looking at its flags, and then count may not exceed 1.
AUD_RESULT ChannelPool::allocateChannel(ChannelReal** voices, int index, int count, int* got, bool allowHeldBack)
{
    if (!voices) {
        if (got)
            *got = 0;
        return AUD_ERR_INVALID_PARAM;
    }
    if (index >= 0) {
        if (index >= mNumChannels || !mChannels[index]) {
            if (got)
                *got = 0;
            return AUD_ERR_CHANNEL_ALLOC;
        }
        if (count > 1)
            return AUD_ERR_CHANNEL_ALLOC;
        reserve(mChannels[index]);
        voices[0] = mChannels[index];
        return AUD_OK;
    }
    if (index != -1) {
        if (got)
            *got = 0;
        return AUD_ERR_CHANNEL_ALLOC;
    }
    int found = 0;
    for (int i = 0; i < mNumChannels && found < count; ++i) {
        ChannelReal* voice = mChannels[i];
        if (!voice || voice->hasFlag(ChannelReal::FLAG_RESERVED | ChannelReal::FLAG_IN_USE))
            continue;
        if (voice->hasFlag(ChannelReal::FLAG_HELD_BACK) && !allowHeldBack)
            continue;
        bool playing = false;
        // A voice that cannot tell whether it plays is passed over like a playing one.
        if (voice->isPlaying(&playing, true) != AUD_OK || playing)
            continue;
        reserve(voice);
        voices[found++] = voice;
    }
    if (found >= count) {
        if (got)
            *got = found;
        return AUD_OK;
    }
    // A failed scan leaves no voice reserved.
    for (int i = 0; i < found; ++i)
        unreserve(voices[i]);
    // Reports how many were free, though none is kept: 4 wanted with 3 free gives 3 and an error,
    // and the entries written to voices must not be used.
    if (got)
        *got = found;
    return AUD_ERR_CHANNEL_ALLOC;
}

AUD_RESULT ChannelPool::getNumChannels(int* count) const
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = mNumChannels;
    return AUD_OK;
}

AUD_RESULT ChannelPool::getChannelsUsed(int* count) const
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = mChannelsUsed;
    return AUD_OK;
}

// Closing a voice can call back voiceStopped on this pool, so the voices are closed before
// anything is freed. The object frees itself, and the caller's pointer is dead afterwards.
AUD_RESULT ChannelPool::release()
{
    for (int i = 0; i < mNumChannels; ++i)
        if (mChannels[i])
            mChannels[i]->close();
    AUD_Free(mChannels);
    mChannels = nullptr;
    this->~ChannelPool();
    AUD_Free(this);
    return AUD_OK;
}

}  // namespace AUD
