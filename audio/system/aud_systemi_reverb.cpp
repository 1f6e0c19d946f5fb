#include "audio/system/aud_systemi.h"

#include "audio/channels/aud_channeli.h"
#include "audio/channels/aud_channelreal.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_outputsoftware.h"
#include "audio/dsp/aud_dspi.h"

#include <new>

namespace AUD {

AUD_RESULT SystemI::initReverbs()
{
    m3DReverbActive = false;
    mAmbientReverb.setActive(false);
    mAmbientProperties = defaultReverbProperties();
    AUD_RESULT result = mGlobalReverb.init(this, false, 0);
    if (result == AUD_OK)
        result = setReverbProperties(&mAmbientProperties, false);
    if (result == AUD_OK)
        result = mAmbientReverb.init(this, false, 0);
    if (result == AUD_OK)
        result = setReverbAmbientProperties(&mAmbientProperties, false);
    return result;
}

void SystemI::releaseReverbs()
{
    m3DReverbActive = false;
    mAmbientReverb.setActive(false);
    while (!mReverbZoneHead.isEmpty())
        ReverbI::fromNode(mReverbZoneHead.next)->release(true);
    mAmbientReverb.release(false);
    mGlobalReverb.release(false);
}

AUD_RESULT SystemI::ensureReverbUnit(ReverbI& reverb, int instance, unsigned int channelFlag)
{
    if (!mChannelGroupTarget)
        return AUD_ERR_UNINITIALIZED;
    AUD_RESULT result = reverb.createInstance(instance);
    if (result != AUD_OK)
        return result;
    DSPI* unit = reverb.getInstanceUnit(instance);
    if ((result = mChannelGroupTarget->addInputQueued(unit, false, nullptr, nullptr)) != AUD_OK)
        return result;
    // Playing channels re-send their properties, which makes their sends.
    LinkedListNode& used = usedChannels();
    for (LinkedListNode* node = used.next; node != &used; node = node->next) {
        ChannelI* channel = ChannelI::fromFreeNode(node);
        AUD_REVERB_CHANNELPROPERTIES properties {0, 0, channelFlag, 0};
        result = channel->getReverbProperties(&properties);
        if (result == AUD_ERR_INVALID_HANDLE)
            continue;
        if (result == AUD_OK)
            result = channel->setReverbProperties(&properties);
        if (result != AUD_OK)
            return result;
    }
    unit->setFlag(DSP_FLAG_ACTIVE);
    return AUD_OK;
}

AUD_RESULT SystemI::setReverbProperties(const AUD_REVERB_PROPERTIES* properties, bool force)
{
    if (!properties)
        return AUD_ERR_INVALID_PARAM;
    const int instance = properties->instance;
    if (instance < 0 || instance >= REVERB_INSTANCES)
        return AUD_ERR_REVERB_INSTANCE;
    if (!mGlobalReverb.getInstanceUnit(instance) && mSoftwareOutput && (force || properties->environment != -1)) {
        const AUD_RESULT result = ensureReverbUnit(mGlobalReverb, instance, 0x10u << instance);
        if (result != AUD_OK)
            return result;
    }
    return mGlobalReverb.setProperties(properties);
}

AUD_RESULT SystemI::getReverbProperties(AUD_REVERB_PROPERTIES* properties)
{
    return mGlobalReverb.getProperties(properties);
}

AUD_RESULT SystemI::setReverbAmbientProperties(const AUD_REVERB_PROPERTIES* properties, bool force)
{
    if (!properties)
        return AUD_ERR_INVALID_PARAM;
    AUD_REVERB_PROPERTIES ambient = *properties;
    ambient.instance = 0;
    if (!mAmbientReverb.getInstanceUnit(0) && mSoftwareOutput && (force || ambient.environment != -1)) {
        const AUD_RESULT result = ensureReverbUnit(mAmbientReverb, 0, 0);
        if (result != AUD_OK)
            return result;
    }
    return mAmbientReverb.setProperties(&ambient);
}

AUD_RESULT SystemI::getReverbAmbientProperties(AUD_REVERB_PROPERTIES* properties)
{
    if (!properties)
        return AUD_ERR_INVALID_PARAM;
    properties->instance = 0;
    return mAmbientReverb.getProperties(properties);
}

AUD_RESULT SystemI::set3DReverbActive(bool active)
{
    m3DReverbActive = active;
    if (!active)
        mAmbientReverb.releaseInstance(0);
    return AUD_OK;
}

AUD_RESULT SystemI::get3DReverbActive(bool* active) const
{
    if (active)
        *active = m3DReverbActive;
    return AUD_OK;
}

AUD_RESULT SystemI::createReverb(ReverbI** reverb, int mode)
{
    if (!reverb || (mode != 1 && mode != 2))
        return AUD_ERR_INVALID_PARAM;
    *reverb = nullptr;
    void* memory = AUD_Calloc(sizeof(ReverbI));
    if (!memory)
        return AUD_ERR_MEMORY;
    ReverbI* zone = new (memory) ReverbI();
    const AUD_RESULT result = zone->init(this, false, mode);
    if (result != AUD_OK) {
        zone->release(true);
        return result;
    }
    zone->mNode.addBefore(&mReverbZoneHead);
    if (mode == 2)
        m3DReverbActive = true;
    else
        mGlobalReverb.setSystemReverb(false);
    *reverb = zone;
    return AUD_OK;
}

AUD_RESULT SystemI::update3DReverbs()
{
    ReverbI::Mix mix {};
    float total = 0.0f;
    const AUD_VECTOR listener = mListeners[0].position;
    for (LinkedListNode* n = mReverbZoneHead.next; n != &mReverbZoneHead; n = n->next) {
        ReverbI* zone = ReverbI::fromNode(n);
        if (!zone->getActive())
            continue;
        float presence = 0.0f, weight = 0.0f;
        zone->getPresence(listener, &presence, &weight);
        if (presence > 0.0f) {
            AUD_VECTOR position {};
            zone->get3DAttributes(&position, nullptr, nullptr);
            float direct = 0.0f, reverb = 0.0f;
            const AUD_RESULT result = mGeometry.lineTest(&listener, &position, &direct, &reverb);
            if (result != AUD_OK)
                return result;
            presence *= 1.0f - direct;
            weight *= 1.0f - direct;
        }
        if (zone->getMode() == 2 && weight >= 0.001f) {
            AUD_REVERB_PROPERTIES properties {};
            zone->getProperties(&properties);
            ReverbI::accumulateProperties(&mix, properties, weight);
            total += weight;
        } else if (zone->getMode() == 1) {
            const AUD_RESULT result = updateZoneSends(*zone, presence);
            if (result != AUD_OK)
                return result;
        }
    }
    if (!m3DReverbActive)
        return AUD_OK;
    float scale = 1.0f;
    if (total < 1.0f) {
        if (mAmbientProperties.environment == -1) {
            AUD_REVERB_PROPERTIES silent = mAmbientProperties;
            silent.room = -10000;
            ReverbI::accumulateRoom(&mix, silent, 1.0f - total);
        } else
            ReverbI::accumulateProperties(&mix, mAmbientProperties, 1.0f - total);
    } else
        scale = 1.0f / total;
    AUD_REVERB_PROPERTIES blended {};
    ReverbI::finishMix(&blended, mix, scale);
    return setReverbAmbientProperties(&blended, true);
}

AUD_RESULT SystemI::updateZoneSends(ReverbI& zone, float presence)
{
    // A zone with a room of its own mixes through its own unit, made the first time it has one.
    AUD_REVERB_PROPERTIES properties {};
    zone.getProperties(&properties);
    if (!zone.getInstanceUnit(0) && mSoftwareOutput && properties.environment != -1) {
        const AUD_RESULT result = ensureReverbUnit(zone, 0, 0x10u);
        if (result != AUD_OK)
            return result;
    }
    const bool gainChanged = zone.getZoneGain() != presence;
    if (gainChanged)
        zone.setZoneGain(presence);
    if (!zone.getInstanceUnit(0))
        return AUD_OK;
    // Each voice's weight is the zone's presence where the voice stands.
    LinkedListNode& used = usedChannels();
    for (LinkedListNode* node = used.next; node != &used; node = node->next) {
        ChannelI* channel = ChannelI::fromFreeNode(node);
        float before = 0.0f, weight = 0.0f;
        if (zone.getChannel3DWeight(0, channel->mIndex, &before) != AUD_OK)
            continue;
        zone.getPresence(channel->getPosition3D(), &weight, nullptr);
        if (weight == before && !gainChanged)
            continue;
        zone.setChannel3DWeight(0, channel->mIndex, weight);
        if (ChannelReal* voice = channel->getRealChannel(0))
            voice->refreshVolume();
    }
    return AUD_OK;
}

AUD_RESULT SystemI::addDSP(DSPI* unit, DSPConnectionI** connection)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    DSPI* head = nullptr;
    const AUD_RESULT result = getDSPHead(&head);
    if (result != AUD_OK)
        return result;
    return head->insertInput(unit, 0, false, connection);
}

}  // namespace AUD
