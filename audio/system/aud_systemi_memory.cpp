/*
 * Adds up the memory a system holds by passing one MemoryTracker through its parts: channels,
 * groups, pools, geometry and reverbs. getMemoryInfo hands MemoryTracker::report a callback to
 * getMemoryUsed, which wraps the walk in getMemoryUsedImpl with countOnce.
 */
#include "audio/system/aud_systemi.h"

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"

namespace AUD {

// The first failure skips every later step and is returned; nothing here takes back what was
// counted before it.
AUD_RESULT SystemI::getMemoryUsedImpl(MemoryTracker* tracker)
{
    AUD_RESULT result = AUD_OK;
    for (int i = 0; i < getNumChannels() && result == AUD_OK; ++i)
        if (ChannelI* channel = getChannel(i))
            result = channel->getMemoryUsed(tracker);
    if (result == AUD_OK && getMasterGroup())
        result = getMasterGroup()->getMemoryUsed(tracker);
    LinkedListNode& groups = channelGroups();
    // The list is circular and its head is no group, so the walk ends on coming back to the head,
    // at once if the list is empty.
    for (LinkedListNode* n = groups.next; n != &groups && result == AUD_OK; n = n->next)
        result = ChannelGroupI::fromNode(n)->getMemoryUsed(tracker);
    if (result == AUD_OK)
        result = mSpeakerLevelsPool.getMemoryUsed(tracker);
    if (result == AUD_OK)
        result = getConnectionPool().getMemoryUsed(tracker);
    if (result == AUD_OK)
        result = getHistoryPool().getMemoryUsed(tracker);
    if (result == AUD_OK)
        result = mGeometry.getMemoryUsed(tracker);
    // Reverb: the tables of every instance, the zones and each unit with its delay lines.
    if (result == AUD_OK)
        result = mGlobalReverb.getMemoryUsed(tracker);
    if (result == AUD_OK)
        result = mAmbientReverb.getMemoryUsed(tracker);
    for (LinkedListNode* n = mReverbZoneHead.next; n != &mReverbZoneHead && result == AUD_OK; n = n->next)
        result = ReverbI::fromNode(n)->getMemoryUsed(tracker);
    return result;
}

AUD_RESULT SystemI::getMemoryUsed(MemoryTracker* tracker)
{
    return MemoryTracker::countOnce(mMemoryCounted, tracker, [this, tracker]() { return getMemoryUsedImpl(tracker); });
}

AUD_RESULT SystemI::getMemoryInfo(
    unsigned int memoryBits, unsigned int eventBits, unsigned int* total, MemoryTracker* details)
{
    // Goes through getMemoryUsed and not the Impl, so that mMemoryCounted plays its part here too.
    return static_cast<AUD_RESULT>(MemoryTracker::report(
        [this](MemoryTracker* tracker) { return getMemoryUsed(tracker); }, memoryBits, eventBits, total, details));
}

}  // namespace AUD
