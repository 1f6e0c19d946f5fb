/*
 * Arranges channels in a tree of groups that are mixed and controlled together. Volume and pitch
 * are multiplied down the tree into effective values, after which each channel is given its own
 * setting again; pause and mute stay as flags on each group and are looked up through the parents.
 * In the sound graph, a group either mixes into a head unit of its own or sends its channels
 * straight to mTarget. The public ChannelGroup methods at the end check the handle and forward to
 * ChannelGroupI. A group is gone once release has run, so its pointer must not be used afterwards.
 */
#include "audio/channels/aud_channelgroupi.h"

#include "audio/channels/aud_channeli.h"
#include "audio/channels/aud_channelreal.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/core/aud_output.h"
#include "audio/dsp/aud_dsp_description.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

namespace AUD {

namespace {

// Visits every channel of a group; the next one is taken first, since a
// visit may unlink the channel.
template <class Visit> AUD_RESULT forEachChannel(LinkedListNode& head, Visit visit)
{
    // An error does not end the walk: the remaining channels are still visited and the first error
    // is returned.
    AUD_RESULT first = AUD_OK;
    // The list is a ring with head as its sentinel, so an empty group has head.next equal to head
    // and visits nothing.
    for (LinkedListNode *n = head.next, *next = n->next; n != &head; n = next, next = n->next) {
        const AUD_RESULT result = visit(static_cast<ChannelI*>(n->owner));
        if (first == AUD_OK)
            first = result;
    }
    return first;
}

// Unlike forEachChannel, this stops at the first failure. The head is null in a group that never
// had a child. The next node is fetched before the visit, because releasing or moving a child
// unlinks it.
template <class Visit> AUD_RESULT forEachChild(LinkedListNode* head, Visit visit)
{
    if (!head)
        return AUD_OK;
    for (LinkedListNode *n = head->next, *next = n->next; n != head; n = next, next = n->next) {
        const AUD_RESULT result = visit(ChannelGroupI::fromNode(n));
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

}  // namespace

AUD_RESULT ChannelGroupI::create(
    ChannelSystem* system, const char* name, bool withHead, bool storeName, ChannelGroupI** group)
{
    if (!group)
        return AUD_ERR_INVALID_PARAM;
    void* memory = AUD_Calloc(sizeof(ChannelGroupI));
    if (!memory)
        return AUD_ERR_MEMORY;
    ChannelGroupI* made = new (memory) ChannelGroupI();
    made->mSystem = system;
    made->mNode.owner = made;
    // The same node later links the group into a parent's child list, so a group sits in one list
    // at a time: the system's, until addGroup moves it.
    made->mNode.addAfter(&system->channelGroups());
    if (storeName && name) {
        const size_t length = std::strlen(name) + 1;
        made->mName = static_cast<char*>(AUD_Alloc(static_cast<unsigned int>(length)));
        if (!made->mName) {
            // The group is already in the system's list, so a failure from here on goes through
            // release, which unlinks it before freeing the memory.
            made->release(false);
            return AUD_ERR_MEMORY;
        }
        std::memcpy(made->mName, name, length);
    }
    AUD_RESULT result = AUD_OK;
    // Before the DSP side is initialised, the group gets neither a target nor a head.
    if (system->isDSPInitialized()) {
        made->mTarget = static_cast<DSPI*>(system->getChannelGroupTarget());
        if (withHead)
            result = made->createHead();
    }
    if (result != AUD_OK) {
        made->release(false);
        return result;
    }
    // A group called "music", in any letter case, is made known to the output. A later one of that
    // name takes its place, and release clears the pointer if it still refers to the group being
    // freed.
    if (name && strcasecmp(name, "music") == 0 && system->getOutputPlugin())
        system->getOutputPlugin()->mChannelGroup = made;
    *group = made;
    return AUD_OK;
}

AUD_RESULT ChannelGroupI::createHead()
{
    AUD_DSP_DESCRIPTION_EX description {};
    if (mName)
        std::snprintf(description.name, sizeof(description.name), "ChannelGroup:%.18s", mName);
    else
        std::strcpy(description.name, "ChannelGroup");
    description.version = 0x00010100;
    description.mFormat = AUD_SOUND_FORMAT_PCMFLOAT;
    description.mCategory = AUD_DSP_CATEGORY_FILTER;
    DSPI* unit = &mHeadStorage;
    AUD_RESULT result = mSystem->createDSP(&description, &unit, false);
    if (result != AUD_OK)
        return result;
    mHead = unit;
    unit->mDefaultFrequency = static_cast<float>(mSystem->getOutputRate());
    unit->setFlag(DSP_FLAG_ACTIVE);
    // The head steps in between: channels and headless children now feed the head, and the head
    // feeds the former target. That target has to be saved before mTarget is overwritten, or the
    // head would be connected to itself.
    DSPI* target = mTarget;
    mTarget = mHead;
    return target ? target->addInput(mHead, nullptr) : AUD_OK;
}

ChannelGroupI::~ChannelGroupI() = default;

AUD_RESULT ChannelGroupI::validate(ChannelGroup* handle, ChannelGroupI** group)
{
    if (!group)
        return AUD_ERR_INVALID_PARAM;
    if (!handle)
        return AUD_ERR_INVALID_HANDLE;
    *group = static_cast<ChannelGroupI*>(handle);
    return AUD_OK;
}

AUD_RESULT ChannelGroupI::getMemoryUsedImpl(MemoryTracker* tracker)
{
    unsigned int bytes = sizeof(ChannelGroupI);
    if (mName)
        bytes += static_cast<unsigned int>(std::strlen(mName) + 1);
    if (mChildHead)
        bytes += sizeof(LinkedListNode);
    MemoryTracker::add(tracker, 0, ChannelReal::MEMORY_BIT, bytes);
    if (!mHead)
        return AUD_OK;
    AUD_RESULT result = mHead->getMemoryUsed(tracker);
    if (result == AUD_OK)
        result = forEachChild(mChildHead, [tracker](ChannelGroupI* child) { return child->getMemoryUsed(tracker); });
    return result;
}

AUD_RESULT ChannelGroupI::getMemoryUsed(MemoryTracker* tracker)
{
    return MemoryTracker::countOnce(mCounted, tracker, [this, tracker]() { return getMemoryUsedImpl(tracker); });
}

AUD_RESULT ChannelGroupI::setVolume(float volume)
{
    // Limited to 0 to 1, so a group can lower its channels but not amplify them: 1.5 is stored as
    // 1.
    mVolume = std::min(1.0f, std::max(0.0f, volume));
    return updateVolume();
}

AUD_RESULT ChannelGroupI::updateVolume()
{
    const float old = mEffectiveVolume;
    // A group at 0.5 under a parent whose effective volume is 0.5 gets 0.25. This has to be set
    // before the children are visited, since each of them reads it through mParent.
    mEffectiveVolume = (mParent ? mParent->mEffectiveVolume : 1.0f) * mVolume;
    forEachChild(mChildHead, [](ChannelGroupI* child) { return child->updateVolume(); });
    const bool changed = old != mEffectiveVolume;
    // Each channel gets its own volume back unchanged; only the group's factor differs, and the
    // flag tells the channel whether it did.
    forEachChannel(mChannelHead, [changed](ChannelI* channel) {
        float volume = 0.0f;
        channel->getVolume(&volume);
        return channel->setVolume(volume, changed);
    });
    return AUD_OK;
}

AUD_RESULT ChannelGroupI::setPitch(float pitch)
{
    // Negative values become 0; there is no upper limit.
    mPitch = std::max(0.0f, pitch);
    return updatePitch();
}

AUD_RESULT ChannelGroupI::updatePitch()
{
    // Same order as in updateVolume: this group's product first, then the children that build on
    // it, then its channels.
    mEffectivePitch = (mParent ? mParent->mEffectivePitch : 1.0f) * mPitch;
    forEachChild(mChildHead, [](ChannelGroupI* child) { return child->updatePitch(); });
    forEachChannel(mChannelHead, [](ChannelI* channel) {
        float frequency = 0.0f;
        channel->getFrequency(&frequency);
        return channel->setFrequency(frequency);
    });
    return AUD_OK;
}

AUD_RESULT ChannelGroupI::setPaused(bool paused, bool store)
{
    // store is true for the group the caller addressed and false for those below it. A child
    // therefore keeps its own mPaused, and one that was paused by itself remains paused when its
    // parent resumes.
    if (store)
        mPaused = paused ? 1 : 0;
    forEachChild(mChildHead, [paused](ChannelGroupI* child) { return child->setPaused(paused, false); });
    // Each channel is handed its own pause flag, not the group's, so resuming a group does not
    // start a channel that was paused on its own.
    forEachChannel(mChannelHead,
        [](ChannelI* channel) { return channel->setPaused((channel->mFlags & ChannelI::FLAG_PAUSED) != 0); });
    return AUD_OK;
}

AUD_RESULT ChannelGroupI::getPaused(bool* paused) const
{
    if (!paused)
        return AUD_ERR_INVALID_PARAM;
    *paused = (mPaused & 1) != 0;
    return AUD_OK;
}

AUD_RESULT ChannelGroupI::setMute(bool mute, bool store)
{
    // Follows setPaused: only the addressed group records the flag, and channels get their own
    // mute state back.
    if (store)
        mMute = mute ? 1 : 0;
    forEachChild(mChildHead, [mute](ChannelGroupI* child) { return child->setMute(mute, false); });
    forEachChannel(mChannelHead,
        [](ChannelI* channel) { return channel->setMute((channel->mFlags & ChannelI::FLAG_MUTED) != 0); });
    return AUD_OK;
}

bool ChannelGroupI::isPausedInTree() const
{
    // setPaused does not copy an ancestor's pause into the groups below, so the whole way up to
    // the root has to be searched.
    for (const ChannelGroupI* g = this; g; g = g->mParent)
        if (g->mPaused & 1)
            return true;
    return false;
}

bool ChannelGroupI::isMutedInTree() const
{
    // One muted group on the way to the root is enough, for the same reason as with pausing.
    for (const ChannelGroupI* g = this; g; g = g->mParent)
        if (g->mMute & 1)
            return true;
    return false;
}

AUD_RESULT ChannelGroupI::stop()
{
    forEachChild(mChildHead, [](ChannelGroupI* child) { return child->stop(); });
    forEachChannel(mChannelHead, [](ChannelI* channel) { return channel->stop(); });
    return AUD_OK;
}

void ChannelGroupI::unlinkFromList()
{
    mNode.removeNode();
}

AUD_RESULT ChannelGroupI::addGroup(ChannelGroupI* child)
{
    if (!child)
        return AUD_ERR_INVALID_PARAM;
    // The child leaves its old list and its head lets go of the old target first, since a group
    // has one parent and must not feed two places.
    child->unlinkFromList();
    if (child->mHead)
        child->mHead->disconnectAll(false, true);
    // The sentinel is allocated with the first child, so mChildHead stays null in groups without
    // one.
    if (!mChildHead) {
        void* memory = AUD_Calloc(sizeof(LinkedListNode));
        if (!memory)
            return AUD_ERR_MEMORY;
        mChildHead = new (memory) LinkedListNode();
    }
    // In a ring, inserting before the sentinel appends at the end, so children keep the order in
    // which they were added.
    child->mNode.addBefore(mChildHead);
    // A child with a head needs a single new link. A headless child has no unit to link, so it
    // passes the target down and its channels are reconnected one by one.
    if (mTarget) {
        const AUD_RESULT result =
            child->mHead ? mTarget->addInput(child->mHead, nullptr) : child->setTargetUnit(mTarget);
        if (result != AUD_OK)
            return result;
    }
    // The parent must be set before the updates below, which multiply by its effective values.
    // Pause and mute are applied with store false, because the child's own flags do not change.
    child->mParent = this;
    child->setPaused((child->mPaused & 1) != 0, false);
    child->setMute((child->mMute & 1) != 0, false);
    child->updateVolume();
    child->updatePitch();
    return AUD_OK;
}

AUD_RESULT ChannelGroupI::setTargetUnit(DSPI* unit)
{
    // Channels below a head feed that head, so a new target further up does not concern them.
    if (mHead)
        return AUD_OK;
    DSPI* old = mTarget;
    mTarget = unit;
    AUD_RESULT result = forEachChild(mChildHead, [unit](ChannelGroupI* child) { return child->setTargetUnit(unit); });
    if (result != AUD_OK)
        return result;
    // Written out rather than using forEachChannel, which would carry on after a failure.
    for (LinkedListNode *n = mChannelHead.next, *next = n->next; n != &mChannelHead; n = next, next = n->next) {
        ChannelI* channel = static_cast<ChannelI*>(n->owner);
        DSPI* head = nullptr;
        // A channel without a head unit has nothing in the graph to move.
        if (channel->getDSPHead(&head) != AUD_OK || !head)
            continue;
        // Cut from the old target before it rejoins the group, or the channel would feed both.
        if (old)
            head->disconnectFrom(old);
        result = channel->setChannelGroupInternal(this, true, true);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

AUD_RESULT ChannelGroupI::release(bool releaseChildren)
{
    if (releaseChildren)
        forEachChild(mChildHead, [](ChannelGroupI* child) { return child->release(true); });
    // The master group takes over what a released group leaves behind. It cannot do so for itself,
    // so when it is the one being released, its channels and children are detached instead.
    ChannelGroupI* master = mSystem ? mSystem->getMasterGroup() : nullptr;
    if (master && master != this)
        forEachChannel(mChannelHead, [master](ChannelI* channel) { return channel->setChannelGroup(master); });
    // Channels left (the master group itself going) must not point at freed memory.
    forEachChannel(mChannelHead, [](ChannelI* channel) {
        channel->leaveGroup();
        return AUD_OK;
    });
    // The head goes only after the channels have left the group, so none of them still belongs to
    // it by then.
    if (mHead) {
        mHead->release(false);
        mHead = nullptr;
    }
    if (mName)
        AUD_Free(mName);
    mName = nullptr;
    if (mChildHead) {
        // addGroup unlinks each child from this list and works out its volume and pitch again
        // under the master.
        if (master && master != this)
            forEachChild(mChildHead, [master](ChannelGroupI* child) { return master->addGroup(child); });
        // Children left behind (no master to take them) are cut loose.
        while (!mChildHead->isEmpty()) {
            // Each pass removes the first child, so the loop ends with an empty ring. mParent is
            // cleared because it points to the group about to be freed, and the sentinel may be
            // freed only once no child's node refers to it.
            ChannelGroupI* child = fromNode(mChildHead->next);
            child->unlinkFromList();
            child->mParent = nullptr;
        }
        AUD_Free(mChildHead);
        mChildHead = nullptr;
    }
    Output* output = mSystem ? mSystem->getOutputPlugin() : nullptr;
    if (output && output->mChannelGroup == this)
        output->mChannelGroup = nullptr;
    unlinkFromList();
    // create used placement new in memory from AUD_Calloc, so the destructor is called by hand
    // before AUD_Free. No member may be touched after this.
    this->~ChannelGroupI();
    AUD_Free(this);
    return AUD_OK;
}

AUD_RESULT ChannelGroupI::addDSP(DSPI* unit, DSPConnectionI** connection)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    // A headless group sends its sound straight to a target that other groups may share, so there
    // is no unit of its own to insert the effect at.
    if (!mHead)
        return AUD_ERR_NEEDSSOFTWARE;
    // After the head, so channels joining later pass through it too.
    const AUD_RESULT result = mHead->insertAfterInternal(unit, 0, true);
    if (result != AUD_OK)
        return result;
    // Inserted at once rather than queued: it starts running here, as a queued insert would.
    unit->setFlag(DSP_FLAG_INSERTED);
    // The reset comes before the active flag, so the unit does not start running on state from
    // earlier use.
    unit->reset();
    unit->setFlag(DSP_FLAG_ACTIVE);
    // connection is optional; when given, it receives the link at the unit's first input.
    return connection ? unit->getInput(0, nullptr, connection, true) : AUD_OK;
}

AUD_RESULT ChannelGroup::release()
{
    ChannelGroupI* group = nullptr;
    const AUD_RESULT valid = ChannelGroupI::validate(this, &group);
    if (valid != AUD_OK)
        return valid;
    ChannelSystem* system = group->getSystem();
    // Released groups hand their channels and children to the master group, so callers cannot
    // release it through its handle.
    if (system && system->getMasterGroup() == group)
        return AUD_ERR_INVALID_HANDLE;
    // The children are not released along with the group; they move to the master.
    group->release(false);
    return AUD_OK;
}

// Ends in an open return like its counterpart for channels, so it must be the last statement of
// the method.
#define AUD_CHANNELGROUP_FORWARD(call)                                                                                 \
    ChannelGroupI* group = nullptr;                                                                                    \
    const AUD_RESULT valid = ChannelGroupI::validate(this, &group);                                                    \
    if (valid != AUD_OK)                                                                                               \
        return valid;                                                                                                  \
    return group->call

AUD_RESULT ChannelGroup::setVolume(float volume)
{
    AUD_CHANNELGROUP_FORWARD(setVolume(volume));
}

AUD_RESULT ChannelGroup::setPitch(float pitch)
{
    AUD_CHANNELGROUP_FORWARD(setPitch(pitch));
}

AUD_RESULT ChannelGroup::setPaused(bool paused)
{
    // true records the pause on this group itself, as the caller addressed it directly.
    AUD_CHANNELGROUP_FORWARD(setPaused(paused, true));
}

AUD_RESULT ChannelGroup::stop()
{
    AUD_CHANNELGROUP_FORWARD(stop());
}

AUD_RESULT ChannelGroup::addDSP(DSPI* unit, DSPConnectionI** connection)
{
    AUD_CHANNELGROUP_FORWARD(addDSP(unit, connection));
}

AUD_RESULT ChannelGroup::addGroup(ChannelGroup* child)
{
    ChannelGroupI* parent = nullptr;
    const AUD_RESULT valid = ChannelGroupI::validate(this, &parent);
    if (valid != AUD_OK)
        return valid;
    // A null child passes through the cast unchanged and is refused by ChannelGroupI::addGroup
    // with AUD_ERR_INVALID_PARAM.
    return parent->addGroup(static_cast<ChannelGroupI*>(child));
}

}  // namespace AUD
