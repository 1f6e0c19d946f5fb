/*
 * Moves a voice's play position forward in time without producing sound. init sets up the base
 * voice and a head unit, prepareSound links that head to the parent's group unit, and stop cuts
 * the links again. In between, update turns elapsed milliseconds into samples and wrapLoops deals
 * with the loop points. mHead is null before init and when software mixing is disabled, so the
 * methods that use it test it first.
 */
#include "audio/channels/aud_channelemulated.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace AUD {

ChannelEmulated::~ChannelEmulated()
{
    releaseHead();
}

void ChannelEmulated::releaseHead()
{
    // init, close and the destructor all come through here; the cleared pointer makes a repeated
    // call do nothing.
    if (!mHead)
        return;
    mHead->release(false);
    mHead = nullptr;
}

AUD_RESULT ChannelEmulated::init(int index, ChannelSystem* system, Output* output, void* extra)
{
    const AUD_RESULT result = ChannelReal::init(index, system, output, extra);
    // With software mixing disabled the voice still counts as initialised, but it has no head and
    // getDSPHead hands out null.
    if (result != AUD_OK || !system || (system->getInitFlags() & AUD_INIT_SOFTWARE_DISABLE))
        return result;
    // A second init builds in the same member storage, so the earlier head has to go first.
    releaseHead();
    AUD_DSP_DESCRIPTION_EX description {};
    std::strcpy(description.name, "EmulatedChannel DSPHead Unit");
    description.version = 0x00010100;
    description.mFormat = AUD_SOUND_FORMAT_PCMFLOAT;
    description.mCategory = AUD_DSP_CATEGORY_FILTER;
    DSPI* unit = &mHeadUnit;
    const AUD_RESULT made = system->createDSP(&description, &unit, false);
    if (made != AUD_OK)
        return made;
    mHead = unit;
    // Reverse play must keep working on a virtual voice.
    mMinFrequency = -mMaxFrequency;
    return AUD_OK;
}

AUD_RESULT ChannelEmulated::close()
{
    // The head is released whatever the base stop returns, and that result is passed back.
    const AUD_RESULT result = ChannelReal::stop();
    releaseHead();
    return result;
}

AUD_RESULT ChannelEmulated::prepareSound()
{
    const AUD_RESULT result = ChannelReal::prepareSound();
    if (result != AUD_OK || !mHead)
        return result;
    // Old links are cut first, so a reused voice does not go on feeding the group it last played
    // in.
    AUD_RESULT linked = mHead->disconnectAll(false, true);
    if (linked == AUD_OK && mParent && mParent->mGroupUnit)
        linked = mParent->mGroupUnit->addInput(mHead, nullptr);
    return linked;
}

AUD_RESULT ChannelEmulated::stop()
{
    if (mSound && mSound->isStreamSound())
        mSound->stopStreamVoice();
    // The head is unlinked but not released, so the voice can be prepared again without another
    // init.
    if (mHead) {
        mHead->clearFlag(DSP_FLAG_ACTIVE);
        mHead->disconnectAll(false, true);
    }
    if (mParent && mSystem)
        mSystem->clearReverbChannelConnections(mParent->mIndex);
    return ChannelReal::stop();
}

bool ChannelEmulated::wrapLoops(int64_t& position, int64_t& step, int sign)
{
    // Each pass handles one crossing, so a long step over a short loop wraps several times. With
    // start 100 and length 50, moving forward to 170 gives 120. A positive loop count goes down by
    // one per pass, 0 means no repeats are left, and a negative count is never reduced and repeats
    // without end.
    const int64_t loopStart = mLoopStart.load(std::memory_order_relaxed);
    const int64_t loopLength = mLoopLength.load(std::memory_order_relaxed);
    const int64_t loopEnd = loopStart + loopLength;
    const bool bidi = (getMode() & MODE_LOOP_BIDI) != 0;
    // sign: the way the voice moves, the frequency's sign turned by the direction.
    while ((sign > 0 && position >= loopEnd) || (sign < 0 && position <= loopStart)) {
        const int count = mLoopCount.load(std::memory_order_relaxed);
        // The length test matters too: wrapping by 0 would never leave the loop.
        if (count == 0 || loopLength <= 0) {
            position = sign > 0 ? loopEnd : loopStart;
            mFlags &= ~FLAG_PLAYING;
            return false;
        }
        // A turn takes the step back: from 140 with step 20 and the end at 150, 160 returns to
        // 140, and mDirection makes the next update move backwards.
        if (bidi) {
            mDirection ^= 1;
            position -= step;
            step = -step;
            sign = -sign;
        } else
            position += sign > 0 ? -loopLength : loopLength;
        if (count > 0)
            mLoopCount.store(count - 1, std::memory_order_relaxed);
    }
    return true;
}

AUD_RESULT ChannelEmulated::update(int milliseconds)
{
    if (!hasFlag(FLAG_PLAYING) || hasFlag(FLAG_PAUSED) || !mParent || !mSystem)
        return AUD_OK;
    const unsigned int parentFlags = mParent->mFlags;
    // A parent waiting for a voice holds the position still, unless it is virtual as well.
    if ((parentFlags & ChannelParent::FLAG_WAITING_FOR_VOICE) && !(parentFlags & ChannelParent::FLAG_VIRTUAL))
        return AUD_OK;
    if ((getMode() & MODE_VIRTUAL_PAUSED) || mSystem->getMixedSamples() < mParent->mStartClock)
        return AUD_OK;

    const float frequency = mParent->mFrequency * mParent->mDopplerFactor;
    // Multiplying before dividing in 64 bits keeps the precision: 44100 Hz over 20 ms gives 882
    // samples. Fractions of a sample are dropped.
    int64_t step = static_cast<int64_t>(std::trunc(frequency)) * milliseconds / 1000;
    if (mDirection == 1)
        step = -step;
    // Reverse play can pass 0, which the unsigned mPosition cannot hold. The clamped 0 still meets
    // the loop test in wrapLoops when the loop starts at 0.
    int64_t position = std::max<int64_t>(0, static_cast<int64_t>(mPosition) + step);
    if (!mSound) {
        mPosition = static_cast<unsigned int>(position);
        return AUD_OK;
    }
    const int64_t length = mSound->pcmLength();
    const unsigned int mode = getMode();
    // With no repeats left, a bidirectional loop runs on to the end of the sound, whereas a normal
    // loop still enters wrapLoops and stops at the loop end.
    const bool looping =
        (mode & MODE_LOOP_NORMAL) || ((mode & MODE_LOOP_BIDI) && mLoopCount.load(std::memory_order_relaxed) != 0);
    if (!looping) {
        if (position >= length) {
            position = length;
            mFlags &= ~FLAG_PLAYING;
        }
    } else {
        // A frequency of 0 gives sign 0, for which wrapLoops does nothing.
        const int sign = (frequency > 0.0f ? 1 : (frequency < 0.0f ? -1 : 0)) * (mDirection == 1 ? -1 : 1);
        wrapLoops(position, step, sign);
    }
    mPosition = static_cast<unsigned int>(std::max<int64_t>(0, position));
    return AUD_OK;
}

AUD_RESULT ChannelEmulated::setSpeakerMix(float, float, float, float, float, float, float, float)
{
    // Accepted without effect, as there is no signal to spread over speakers.
    return AUD_OK;
}

AUD_RESULT ChannelEmulated::setSpeakerLevels(int, const float*, int)
{
    return AUD_OK;
}

AUD_RESULT ChannelEmulated::isVirtual(bool* isVirtual)
{
    if (!isVirtual)
        return AUD_ERR_INVALID_PARAM;
    *isVirtual = true;
    return AUD_OK;
}

AUD_RESULT ChannelEmulated::getDSPHead(DSPI** unit)
{
    if (!unit)
        return AUD_ERR_INVALID_PARAM;
    *unit = mHead;
    return AUD_OK;
}

}  // namespace AUD
