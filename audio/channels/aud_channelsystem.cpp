/*
 * Builds and tears down the block of channel objects with its lists, and passes per-channel reverb
 * records on to the global reverb, the ambient reverb and the application's zones. createChannels
 * places the channels in one allocation and queues them as free; releaseChannels undoes this,
 * after which createChannels can run again. When a zone leaves, ReverbI::release calls back into
 * reverbZoneReleased, which settles the reverbs that the zones influence.
 */
#include "audio/channels/aud_channelsystem.h"

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"
#include "audio/core/aud_global.h"
#include "audio/platform/aud_os_misc.h"

#include <cmath>
#include <new>

namespace AUD {

float ringPositionOf(float x, float z)
{
    const float ax = std::fabs(x);
    const float az = std::fabs(z);
    // Without this, 0 / 0 in the first branch would give NaN.
    if (ax == 0.0f && az == 0.0f)
        return 0.0f;
    // Ties go here, so the front-left corner (-1, 1) gives 0 and not 8. Behind the listener the
    // offset runs backwards: (0, -1) gives 6 - 1 = 5.
    if (ax <= az) {
        const float a = x / az + 1.0f;
        return z < 0.0f ? 6.0f - a : a;
    }
    // The sides work the same way with z: (1, 0.5) gives 2.5 and its mirror (-1, 0.5) gives 10 -
    // 2.5 = 7.5.
    const float a = 3.0f - z / ax;
    return x < 0.0f ? 10.0f - a : a;
}

ChannelSystem::ChannelSystem()
{
    mPriorityHead.owner = nullptr;
}

ChannelSystem::~ChannelSystem()
{
    releaseChannels();
}

ChannelSystem* ChannelSystem::findSystem(int index)
{
    LinkedListNode& head = Global::get()->mSystemHead;
    for (LinkedListNode* n = head.next; n != &head; n = n->next) {
        ChannelSystem* system = static_cast<ChannelSystem*>(n->owner);
        if (system && system->getSystemIndex() == index)
            return system;
    }
    return nullptr;
}

AUD_RESULT ChannelSystem::allocSpeakerLevels(float** matrix)
{
    mSpeakerLevelsPool.configure(mNumChannels, getNumOutputSpeakers(), getMaxInputChannels());
    return mSpeakerLevelsPool.alloc(matrix);
}

AUD_RESULT ChannelSystem::setReverbChannelProperties(
    int instance, int channel, const AUD_REVERB_CHANNELPROPERTIES* properties)
{
    // The null connection leaves the stored one as it is.
    return mGlobalReverb.setChannelProperties(instance, channel, properties, nullptr);
}

AUD_RESULT ChannelSystem::getReverbChannelProperties(
    int instance, int channel, AUD_REVERB_CHANNELPROPERTIES* properties)
{
    // ReverbI takes null as "not wanted" and would report success.
    if (!properties)
        return AUD_ERR_INVALID_PARAM;
    return mGlobalReverb.getChannelProperties(instance, channel, properties, nullptr);
}

void ChannelSystem::clearReverbChannelConnections(int channel)
{
    for (int i = 0; i < REVERB_INSTANCES; ++i)
        mGlobalReverb.clearChannelConnection(i, channel);
    mAmbientReverb.clearChannelConnection(0, channel);
    for (LinkedListNode* n = mReverbZoneHead.next; n != &mReverbZoneHead; n = n->next)
        ReverbI::fromNode(n)->clearChannelConnection(0, channel);
}

void ChannelSystem::resetReverbChannel(int channel)
{
    for (int i = 0; i < REVERB_INSTANCES; ++i)
        mGlobalReverb.resetChannelProperties(i, channel);
    if (mAmbientReverb.getInstanceUnit(0))
        mAmbientReverb.resetChannelProperties(0, channel);
    for (LinkedListNode* n = mReverbZoneHead.next; n != &mReverbZoneHead; n = n->next)
        if (ReverbI::fromNode(n)->getInstanceUnit(0))
            ReverbI::fromNode(n)->resetChannelProperties(0, channel);
}

int ChannelSystem::countReverbZones(int mode)
{
    int count = 0;
    for (LinkedListNode* n = mReverbZoneHead.next; n != &mReverbZoneHead; n = n->next)
        count += ReverbI::fromNode(n)->getMode() == mode ? 1 : 0;
    return count;
}

// Called with the zone already unlinked, so the counts cover only the zones that remain.
void ChannelSystem::reverbZoneReleased()
{
    update3DReverbs();
    if (countReverbZones(1) == 0) {
        mGlobalReverb.setSystemReverb(true);
        for (int i = 0; i < REVERB_INSTANCES; ++i) {
            AUD_REVERB_PROPERTIES properties {};
            properties.instance = i;
            // Writing the properties back unchanged sends no parameter to the unit, but makes
            // applyToUnit decide again whether it runs.
            if (mGlobalReverb.getProperties(&properties) == AUD_OK)
                mGlobalReverb.setProperties(&properties);
        }
    }
    if (countReverbZones(2) == 0 && mAmbientProperties.environment == -1) {
        m3DReverbActive = false;
        mAmbientReverb.releaseInstance(0);
    }
}

ChannelI* ChannelSystem::getChannel(int index) const
{
    return mChannels && index >= 0 && index < mNumChannels ? &mChannels[index] : nullptr;
}

AUD_RESULT ChannelSystem::createChannels(int count)
{
    if (count < 0)
        return AUD_ERR_INVALID_PARAM;
    if (mChannels)
        return AUD_ERR_INITIALIZED;
    // No array is made, so a later call may still create channels.
    if (count == 0)
        return AUD_OK;
    void* memory = AUD_Calloc(static_cast<unsigned int>(sizeof(ChannelI) * static_cast<size_t>(count)));
    if (!memory)
        return AUD_ERR_MEMORY;
    mChannels = static_cast<ChannelI*>(memory);
    mNumChannels = count;
    for (int i = 0; i < count; ++i) {
        ChannelI* channel = new (&mChannels[i]) ChannelI(i, this);
        // Each goes in right behind the head: three channels end up in the order 2, 1, 0.
        channel->mFreeNode.addAfter(&mFreeChannelHead);
        // Hands over the master group as it stands now, so setMasterGroup has to come first.
        channel->setChannelGroupInternal(mMasterGroup, false, false);
    }
    return AUD_OK;
}

void ChannelSystem::releaseChannels()
{
    if (mChannels) {
        for (int i = 0; i < mNumChannels; ++i) {
            ChannelI& channel = mChannels[i];
            if (channel.mLevels)
                mSpeakerLevelsPool.free(channel.mLevels);
            channel.mLevels = nullptr;
            // Placement new built the channels, so their destructors are run by hand before the
            // block is freed.
            channel.~ChannelI();
        }
        AUD_Free(mChannels);
        mChannels = nullptr;
    }
    mNumChannels = 0;
    // The heads would otherwise still point at nodes inside the freed block.
    mFreeChannelHead.initNode();
    mUsedChannelHead.initNode();
    mPriorityHead.initNode();
    mSpeakerLevelsPool.release();
}

AUD_RESULT ChannelSystem::get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale) const
{
    if (dopplerScale)
        *dopplerScale = mDopplerScale;
    if (distanceFactor)
        *distanceFactor = mDistanceFactor;
    if (rolloffScale)
        *rolloffScale = mRolloffScale;
    return AUD_OK;
}

AUD_RESULT ChannelSystem::get3DNumListeners(int* count) const
{
    if (!count)
        return AUD_ERR_INVALID_PARAM;
    *count = mNumListeners;
    return AUD_OK;
}

AUD_RESULT ChannelSystem::getListener(int index, Listener* listener) const
{
    if (!listener || index < 0 || index >= mNumListeners)
        return AUD_ERR_INVALID_PARAM;
    *listener = mListeners[index];
    return AUD_OK;
}

// Polls under the list lock and lets go of it between looks, because the service needs that lock
// to move on. The caller must therefore not hold it, and the service itself must not wait here for
// the entry it is working on.
void ChannelSystem::waitForStreamService(const void* entry)
{
    for (;;) {
        lockStreamList();
        const bool busy = mStreamServiceCurrent == entry;
        unlockStreamList();
        if (!busy)
            return;
        AUD_OS_Time_Sleep(1);
    }
}

}  // namespace AUD
