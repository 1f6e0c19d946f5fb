#ifndef AUD_CHANNELPOOL_H
#define AUD_CHANNELPOOL_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_output.h"

namespace AUD {

class ChannelReal;
class ChannelSystem;

// A fixed array of real voices channels take theirs from. The owner makes
// the voices and places each with setChannel; release closes them but
// leaves deleting them to the owner. Used on the thread that runs the
// system update and the public calls.
class ChannelPool : public ChannelPoolSource {
public:
    // A pool from the memory pool; release frees it again.
    static AUD_RESULT create(ChannelPool** pool);

    ChannelPool() = default;
    virtual ~ChannelPool() = default;
    ChannelPool(const ChannelPool&) = delete;
    ChannelPool& operator=(const ChannelPool&) = delete;

    AUD_RESULT init(ChannelSystem* system, Output* output, int count);
    AUD_RESULT setChannel(int index, ChannelReal* voice, void* extra);
    // index -1: count free voices; else that voice whatever its state.
    AUD_RESULT allocateChannel(ChannelReal** voices, int index, int count, int* got, bool allowHeldBack) override;
    AUD_RESULT getNumChannels(int* count) const;
    AUD_RESULT getChannelsUsed(int* count) const;
    AUD_RESULT release();

    ChannelReal* getChannel(int index) const;
    // Kept by the voices' prepare and stop steps.
    void voicePrepared() { ++mChannelsUsed; }
    void voiceStopped() { --mChannelsUsed; }

private:
    int mNumChannels = 0;
    int mChannelsUsed = 0;
    ChannelSystem* mSystem = nullptr;
    Output* mOutput = nullptr;
    ChannelReal** mChannels = nullptr;

    static void reserve(ChannelReal* voice);
    static void unreserve(ChannelReal* voice);
};

}  // namespace AUD

#endif
