/*
 * Feeds the voice's source unit into the system's reverb units and keeps the sends' levels up to
 * date. The connection of each send is recorded in the reverb itself, under an instance and the
 * parent channel's index, so the voice keeps just the source pointer. Sends start at volume zero,
 * then take their level from updateReverbLevels and their speaker matrix from applySendMatrix,
 * until removeReverbSends undoes them. A change of properties is stored first, then adds sends
 * that are still lacking and recomputes the levels.
 */
#include "audio/channels/aud_channelsoftware.h"

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channeli.h"
#include "audio/channels/aud_channelsound.h"
#include "audio/dsp/aud_dspconnectioni.h"
#include "audio/dsp/aud_dspi.h"

#include <algorithm>
#include <cmath>

namespace AUD {

namespace {

// Each reverb a voice may feed, with the instance its record lives in.
template <class Step> void eachReverb(ChannelSystem* system, Step step)
{
    ReverbI& global = system->getGlobalReverb();
    for (int i = 0; i < ReverbI::INSTANCES; ++i)
        step(global, i, ChannelSoftware::SEND_GLOBAL);
    step(system->getAmbientReverb(), 0, ChannelSoftware::SEND_AMBIENT);
    // The list is circular and its head is no zone, so the walk ends on coming back to it. The
    // next link is read after the step, which therefore must not unlink the zone it is given.
    LinkedListNode& zones = system->reverbZones();
    for (LinkedListNode* n = zones.next; n != &zones; n = n->next)
        step(*ReverbI::fromNode(n), 0, ChannelSoftware::SEND_ZONE);
}

}  // namespace

bool ChannelSoftware::sendsToReverb() const
{
    // A reverb's record holds one connection per parent index, so a voice with a sub-index other
    // than 0 adds no send of its own.
    return mParent && mSystem && mSubIndex == 0 && !hasFlag(FLAG_MUSIC);
}

// May be called again for the same source: instances that already have a connection are skipped,
// so a repeat fills in just the gaps.
void ChannelSoftware::addReverbSends(DSPI* source)
{
    mReverbSource = source;
    if (!sendsToReverb() || !source)
        return;
    const int index = mParent->mIndex;
    const ChannelI* channel = static_cast<const ChannelI*>(mParent);
    eachReverb(mSystem, [&](ReverbI& reverb, int instance, SendKind kind) {
        DSPI* unit = reverb.getInstanceUnit(instance);
        DSPConnectionI* connection = nullptr;
        if (!unit || reverb.getChannelProperties(instance, index, nullptr, &connection) != AUD_OK || connection)
            return;
        if (unit->addInputQueued(source, false, nullptr, &connection) == AUD_OK && connection) {
            // Silent until updateReverbLevels has worked out the real level.
            connection->setVolume(0.0f);
            reverb.setChannelProperties(instance, index, nullptr, connection);
            // A zone knows at once whether the voice stands in it; the update follows it from then on.
            float weight = 1.0f;
            if (kind == SEND_ZONE)
                reverb.getPresence(channel->getPosition3D(), &weight, nullptr);
            reverb.setChannel3DWeight(instance, index, weight);
        }
    });
}

void ChannelSoftware::removeReverbSends()
{
    if (mParent && mSystem && !hasFlag(FLAG_MUSIC)) {
        const int index = mParent->mIndex;
        eachReverb(mSystem, [&](ReverbI& reverb, int instance, SendKind) {
            DSPI* unit = reverb.getInstanceUnit(instance);
            DSPConnectionI* connection = nullptr;
            if (reverb.getChannelProperties(instance, index, nullptr, &connection) != AUD_OK || !connection)
                return;
            if (unit && mReverbSource)
                unit->disconnectFrom(mReverbSource, connection);
            // Cleared even if there was no unit to disconnect, since addReverbSends passes over a
            // record that still holds a connection.
            reverb.clearChannelConnection(instance, index);
        });
    }
    mReverbSource = nullptr;
}

float ChannelSoftware::reverbSendLevel(
    const ReverbI& reverb, int index, const AUD_REVERB_CHANNELPROPERTIES& properties, SendKind kind, float volume) const
{
    const bool global = kind == SEND_GLOBAL;
    const ChannelI* channel = static_cast<const ChannelI*>(mParent);
    // The room value is in hundredths of a decibel: 0 gives a gain of 1, -2000 gives 0.1.
    const float r = std::pow(10.0f, static_cast<float>(properties.room) / 2000.0f);
    const ChannelGroupI* group = channel->getChannelGroup();
    const float groupVolume = group ? group->getEffectiveVolume() : 1.0f;
    // A voice that isn't 3D feeds the global reverb alone, without fade, distance or occlusion.
    if (!(getMode() & MODE_3D))
        return global ? r * groupVolume * volume : 0.0f;
    if (global && mSystem->is3DReverbActive())
        return 0.0f;
    float presence = 1.0f;
    if (kind == SEND_ZONE) {
        // A zone reaches a voice inside it, or every voice while the listener stands in it.
        if (!reverb.getActive())
            return 0.0f;
        float weight = 0.0f;
        reverb.getChannel3DWeight(0, index, &weight);
        // The larger one wins: a zone gain of 0.2 and a voice weight of 0.7 give 0.7.
        presence = std::max(reverb.getZoneGain(), weight);
    }
    // Occlusions multiply as what they let through: 0.5 and 0.2 leave 0.5 * 0.8 = 0.4.
    float base = (1.0f - channel->mOwnOcclusion[1]) * (1.0f - channel->mOcclusion[1]);
    if (group)
        base *= group->getOcclusionFactor(1);
    ChannelSound* sound = nullptr;
    float soundGroupVolume = 1.0f;
    if (const_cast<ChannelI*>(channel)->getCurrentSound(&sound) == AUD_OK && sound)
        soundGroupVolume = sound->soundGroupVolume();
    return r * presence * base * channel->getFadeLevel() * channel->mDistanceGain * groupVolume * soundGroupVolume *
        volume;
}

void ChannelSoftware::updateReverbLevels(float volume)
{
    if (!sendsToReverb())
        return;
    const int index = mParent->mIndex;
    eachReverb(mSystem, [&](ReverbI& reverb, int instance, SendKind kind) {
        AUD_REVERB_CHANNELPROPERTIES properties {};
        DSPConnectionI* connection = nullptr;
        if (!reverb.getInstanceUnit(instance) ||
            reverb.getChannelProperties(instance, index, &properties, &connection) != AUD_OK || !connection)
            return;
        connection->setVolume(reverbSendLevel(reverb, index, properties, kind, volume));
    });
}

void ChannelSoftware::applySendMatrix(const float* matrix, int columns)
{
    if (!sendsToReverb())
        return;
    const int index = mParent->mIndex;
    eachReverb(mSystem, [&](ReverbI& reverb, int instance, SendKind) {
        DSPConnectionI* connection = nullptr;
        if (reverb.getChannelProperties(instance, index, nullptr, &connection) == AUD_OK && connection)
            connection->setLevels(matrix, columns, mSystem->getNumOutputSpeakers());
    });
}

AUD_RESULT ChannelSoftware::setReverbProperties(const AUD_REVERB_CHANNELPROPERTIES* properties)
{
    if (!properties)
        return AUD_ERR_INVALID_PARAM;
    if (!mParent || !mSystem)
        return AUD_OK;
    ChannelI* channel = static_cast<ChannelI*>(mParent);
    const int index = mParent->mIndex;
    const float direct = std::pow(10.0f, static_cast<float>(properties->direct) / 2000.0f);
    // The direct gain acts on the dry signal, so the volume is refreshed just when it changes. The
    // new room value isn't stored yet at this point, which is why the sends are updated at the
    // end.
    if (direct != channel->mReverbDirectGain) {
        channel->mReverbDirectGain = direct;
        refreshVolume();
    }
    // The global instances' records, as every voice keeps them.
    const AUD_RESULT stored = ChannelReal::setReverbProperties(properties);
    if (stored != AUD_OK)
        return stored;
    // These four bits choose instances. With none set the ambient reverb is written too; with 0x20
    // alone it is skipped, while active zones are written either way.
    const unsigned int chosen = properties->flags & 0xF0u;
    if (chosen == 0 || (chosen & 0x10u)) {
        const AUD_RESULT result = mSystem->getAmbientReverb().setChannelProperties(0, index, properties, nullptr);
        // A failure counts only if the ambient reverb has a unit; without one there is nothing to
        // send to.
        if (result != AUD_OK && mSystem->getAmbientReverb().getInstanceUnit(0))
            return result;
    }
    LinkedListNode& zones = mSystem->reverbZones();
    for (LinkedListNode* n = zones.next; n != &zones; n = n->next) {
        ReverbI* zone = ReverbI::fromNode(n);
        if (zone->getActive())
            zone->setChannelProperties(0, index, properties, nullptr);
    }
    // Picks up reverbs that have gained a unit since the last call. It must precede the level
    // update, or the new sends would stay at zero.
    if (mReverbSource)
        addReverbSends(mReverbSource);
    updateReverbLevels(channel->mVolume);
    return AUD_OK;
}

}  // namespace AUD
