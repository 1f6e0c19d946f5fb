#include "audio/system/aud_profile.h"
#include "audio/system/aud_systemi.h"

#include "audio/core/aud_global.h"
#include "audio/core/aud_output.h"
#include "audio/core/aud_outputemulated.h"
#include "audio/core/aud_outputpolled.h"
#include "audio/platform/aud_os_misc.h"
#include "audio/sound/aud_stream.h"

namespace AUD {

AUD_RESULT SystemI::update()
{
    uint64_t now = 0;
    // An output that mixes a block in each update plays by its blocks: timed
    // by the wall, virtual voices, end delays and fades would follow how
    // fast the caller runs, and a recording would change with the machine.
    const int rate = getOutputRate();
    if (mInitialized && mSoftwareOutput && !isPolledOutput() && mOutput && mOutput->getDescription().update && rate > 0)
        now = getMixedSamples() * 1000u / static_cast<uint64_t>(rate);
    else
        AUD_OS_Time_GetMs(&now);
    return updateAt(now);
}

AUD_RESULT SystemI::updateAt(uint64_t nowMs)
{
    if (!mInitialized)
        return AUD_ERR_UNINITIALIZED;
    mUpdateTimeStamp.stampIn();

    if (!mUpdatedOnce) {
        mLastUpdateMs = nowMs;
        mUpdatedOnce = true;
    }
    // A clock that wrapped counts from zero.
    const uint64_t elapsed = nowMs >= mLastUpdateMs ? nowMs - mLastUpdateMs : nowMs;
    mLastUpdateMs = nowMs;

    if (mEmulatedOutput) {
        const AUD_RESULT result = mEmulatedOutput->update();
        if (result != AUD_OK)
            return result;
    }
    AUD_RESULT result = update3DReverbs();
    if (result != AUD_OK)
        return result;
    result = updateChannels(static_cast<int>(elapsed));
    if (result != AUD_OK)
        return result;
    updateSoundGroups(static_cast<int>(elapsed));

    if (!mSoftwareOutput) {
        // Nothing mixes, so the update keeps the clocks.
        Global* global = Global::get();
        global->mRunningMs = nowMs;
        global->mElapsedMs += elapsed;
        addMixedSamples(static_cast<unsigned int>(static_cast<uint64_t>(getOutputRate()) * elapsed / 1000u));
    }

    if (mOutput && mOutput->getDescription().update) {
        mUpdateTimeStamp.setPaused(true);
        const AUD_RESULT result = mOutput->getDescription().update(mOutput->prepareState());
        if (result != AUD_OK)
            return result;
        mUpdateTimeStamp.setPaused(false);
    }
    result = checkDriverList(true, nowMs);
    if (result != AUD_OK)
        return result;
    // Recordings never run here.
    clearListenerMoves();
    mGeometry.clearChanged();
    mUpdateTimeStamp.stampOut(95);

    const unsigned int flags = getInitFlags();
    if (flags & AUD_INIT_STREAM_FROM_UPDATE)
        updateStreams();
    if ((flags & AUD_INIT_WAKE_MIXER_ON_UPDATE) && isPolledOutput())
        static_cast<OutputPolled*>(mOutput)->wake();
    if (flags & AUD_INIT_ENABLE_PROFILE)
        return Profile::get() ? Profile::get()->update(this, static_cast<unsigned int>(elapsed))
                              : AUD_ERR_UNINITIALIZED;
    return AUD_OK;
}

AUD_RESULT SystemI::getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total)
{
    const TimeStamp* stamps[] = {getMixerTimeStamp(), &mStreamTimeStamp, &mGeometryTimeStamp, &mUpdateTimeStamp};
    float* outputs[] = {dsp, stream, geometry, update};
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        float usage = 0.0f;
        if (stamps[i]->getCPUUsage(&usage) != AUD_OK)
            continue;
        if (outputs[i])
            *outputs[i] = usage;
        sum += usage;
    }
    if (total)
        *total = sum;
    return AUD_OK;
}

AUD_RESULT SystemI::updateStreams()
{
    mStreamTimeStamp.stampIn();
    lockStreamList();
    // A refill may read for a while: the list lock is not held over it, so
    // stops and releases on other threads go on meanwhile.
    LinkedListNode& channels = streamChannels();
    for (LinkedListNode* node = channels.next; node != &channels; node = mStreamServiceNext) {
        mStreamServiceNext = node->next;
        ChannelStream* channel = static_cast<ChannelStream*>(node->owner);
        mStreamServiceCurrent = channel;
        unlockStreamList();
        if (!channel->isFinished())
            channel->updateStream();
        lockStreamList();
        mStreamServiceCurrent = nullptr;
    }
    mStreamServiceNext = nullptr;
    for (LinkedListNode* node = mStreamSoundHead.next; node != &mStreamSoundHead; node = node->next) {
        Stream* stream = static_cast<Stream*>(node->owner);
        if (stream->mStreamChannel && stream->mStreamChannel->isFinished())
            stream->setStatus(SOUND_STATUS_FINISHED);
    }
    unlockStreamList();
    mStreamTimeStamp.stampOut(95);
    return AUD_OK;
}

}  // namespace AUD
