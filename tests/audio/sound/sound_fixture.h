/*
 * Shared helpers that build sounds in the audio allocator's memory and stand in for the system
 * that owns them. A test creates an object, may point its mSystem at the fake host, and later
 * reads the host's counters to see what the object asked for.
 */
#ifndef TESTS_AUDIO_SOUND_FIXTURE_H
#define TESTS_AUDIO_SOUND_FIXTURE_H

#include <new>
#include <vector>

#include "audio/core/aud_global.h"
#include "audio/core/aud_samplesoftware.h"
#include "audio/sound/aud_sample.h"

namespace sound_test {

// Constructs in place inside zeroed allocator memory, so the object must go back through its
// release or a destructor call plus AUD_Free, not through delete.
template <class T> T* make()
{
    return new (AUD_Calloc(sizeof(T))) T();
}

// Records what the sounds ask of their system.
struct FakeHost : AUD::SoundHost {
    std::vector<AUD::SoundI*> stopped;
    int sampleLocks = 0;
    int interleaveReleases = 0;
    AUD_RESULT stopSound(AUD::SoundI* sound) override
    {
        stopped.push_back(sound);
        return AUD_OK;
    }
    // The counter goes up and down, so 0 means every lock was given back.
    void lockSamples() override { sampleLocks++; }
    void unlockSamples() override { sampleLocks--; }
    void releaseInterleaveBuffer() override { interleaveReleases++; }
};

// A software sample with its own data block as the software output lays it
// out: guard room on both sides, the data aligned to 16 bytes.
inline AUD::SampleSoftware* softwareSample(int format, int channels, unsigned int length)
{
    AUD::SampleSoftware* s = make<AUD::SampleSoftware>();
    s->mFormat = format;
    s->mChannels = channels;
    s->mLength = length;
    s->mLoopStart = 0;
    s->mLoopLength = length;
    s->mMode = AUD::SOUND_SOFTWARE | AUD::SOUND_CREATESAMPLE;
    AUD::SampleSoftwareData* data = AUD::SampleSoftwareData::create();
    const unsigned int guard = AUD::SampleSoftware::guardSize(format, channels);
    const unsigned int bytes = AUD::SoundI::bytesFor(length, format, channels);
    data->mPadding = guard;
    data->mDataSize = bytes;
    data->mDataMemory = AUD_Calloc(bytes + 2 * guard + 16);
    // Skips the front guard, then rounds up to 16. With memory at 0x1008 and a guard of 16, the
    // data starts at 0x1020. Rounding costs at most 15 bytes, which the extra 16 cover, so a full
    // guard always fits behind the data.
    data->mData = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<uintptr_t>(data->mDataMemory) + guard + 15) & ~static_cast<uintptr_t>(15));
    // This area keeps the real bytes while a loop guard covers them, so it must hold a whole
    // guard.
    if (guard <= sizeof(data->mLoopPadInline))
        data->mLoopPad = data->mLoopPadInline;
    else {
        data->mLoopPadMemory = AUD_Calloc(guard);
        data->mLoopPad = static_cast<unsigned char*>(data->mLoopPadMemory);
    }
    s->attachMemory(data);
    return s;
}

}  // namespace sound_test

#endif
