/*
 * Keeps a channel's playback settings, such as volume, pan, speaker levels, pause and mute, and
 * passes them on to its voices. Settings are stored in the channel as well as sent, so they can be
 * sent again after a change of mode or group. mLevelMode remembers whether pan, speaker mix or the
 * level matrix was set last, and setVolume and reapplyPanning choose their path by it. The
 * channel's own pause and mute are kept apart from its group's, and the voices receive the two
 * combined. Positions and loop points are checked and converted against the bound sound through
 * toPcm and fromPcm.
 */
#include "audio/channels/aud_channeli.h"

#include "audio/channels/aud_channelgroupi.h"
#include "audio/channels/aud_channelreal.h"
#include "audio/core/aud_codec.h"

#include <algorithm>

namespace AUD {

namespace {

const unsigned int ROLLOFF_BITS = 0x100000 | 0x200000 | 0x400000 | 0x4000000;
const unsigned int SENTENCE_UNITS = 0x10000 | 0x20000 | 0x40000 | 0x100000;
// Bounds the copy of the level matrix that setChannelGroupInternal keeps on the stack.
const int MAX_ROW_VALUES = AUD_MAX_SPEAKERS * ChannelI::MAX_VOICES;

float clampTo(float value, float low, float high)
{
    return std::min(high, std::max(low, value));
}

// These units count from the start of the whole sound. The sentence units handled in setPosition
// need the sound's list of entries as well.
bool isPlainUnit(unsigned int unit)
{
    return unit == AUD_TIMEUNIT_MS || unit == AUD_TIMEUNIT_PCM || unit == AUD_TIMEUNIT_PCMBYTES;
}

// The matrix row a speaker uses in a speaker mode; -1 when the mode lacks it.
int speakerRow(int mode, int speaker, int outputChannels)
{
    switch (mode) {
    case 1: return speaker == 0 ? 0 : -1;
    case 2: return speaker <= 1 ? speaker : -1;
    // Mode 3 packs its four speakers: 0, 1, 4 and 5 use rows 0, 1, 2 and 3, while speakers 2 and 3
    // have none. Mode 4 keeps the speaker's own number and simply has no speaker 3.
    case 3:
        if (speaker <= 1)
            return speaker;
        return speaker == 4 ? 2 : (speaker == 5 ? 3 : -1);
    case 4: return (speaker <= 2 || speaker == 4 || speaker == 5) ? speaker : -1;
    case 5:
    case 7: return speaker <= 5 ? speaker : -1;
    case 6:
    case 8: return speaker <= 7 ? speaker : -1;
    default: return speaker < outputChannels ? speaker : -1;
    }
}

}  // namespace

// When the volume changed or force is set, the result is that of updateAudibility and not of the
// voices. Callers use force when the stored volume is the same but what is heard is not, as after
// an unmute.
AUD_RESULT ChannelI::setVolume(float volume, bool force)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    const float old = mVolume;
    mVolume = clampTo(volume, 0.0f, 1.0f);
    // Muting alters only what is sent. mVolume keeps the wanted value, so setMute can bring it
    // back.
    const float sent = (mFlags & FLAG_REALLY_MUTED) ? 0.0f : mVolume;
    AUD_RESULT result = AUD_OK;
    for (int i = 0; i < mNumRealChannels; ++i) {
        ChannelReal* voice = mRealChannels[i];
        if (!voice)
            continue;
        // With several voices, a level matrix or a speaker mix is sent again through its own call.
        // A single voice, or a channel using pan, gets a plain volume.
        if (mNumRealChannels > 1 && mLevels && mLevelMode == LEVELS_SPEAKER_LEVELS)
            result = voice->updateSpeakerLevels(sent);
        else if (mNumRealChannels > 1 && mLevelMode == LEVELS_SPEAKER_MIX)
            result = voice->setSpeakerMix(mSpeakerMix[0], mSpeakerMix[1], mSpeakerMix[2], mSpeakerMix[3],
                mSpeakerMix[4], mSpeakerMix[5], mSpeakerMix[6], mSpeakerMix[7]);
        else
            result = voice->setVolume(sent);
    }
    if (old != mVolume || force)
        return updateAudibility();
    return result;
}

AUD_RESULT ChannelI::getVolume(float* volume) const
{
    if (!volume)
        return AUD_ERR_INVALID_PARAM;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    *volume = mVolume;
    return AUD_OK;
}

// The first voice's frequency limits apply to the whole channel, so all voices get the same
// clamped value.
AUD_RESULT ChannelI::setFrequency(float frequency)
{
    ChannelReal* voice = voice0();
    if (!voice)
        return AUD_ERR_INVALID_HANDLE;
    const float old = mFrequency;
    mFrequency = clampTo(frequency, voice->mMinFrequency, voice->mMaxFrequency);
    const AUD_RESULT first = eachVoice([this](ChannelReal* v, int) { return v->setFrequency(mFrequency); });
    // A change of sign refreshes the sync point cursor: going from 44100 to -44100 does so, going
    // from 44100 to 22050 does not.
    if (mSyncCursor && ((old < 0.0f) != (mFrequency < 0.0f)))
        updateSyncPoints(true);
    return first;
}

AUD_RESULT ChannelI::getFrequency(float* frequency) const
{
    if (!frequency)
        return AUD_ERR_INVALID_PARAM;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    *frequency = mFrequency;
    return AUD_OK;
}

// The pan and level mode are stored before any check, so they are kept even without a voice or in
// 3D mode. A later reapplyPanning then sends them.
AUD_RESULT ChannelI::setPan(float pan, bool apply)
{
    mPan = clampTo(pan, -1.0f, 1.0f);
    mLevelMode = LEVELS_PAN;
    if (!apply)
        return AUD_OK;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (voice0()->getMode() & ChannelReal::MODE_3D)
        return AUD_OK;
    // The voices of a stereo pair sit hard left and hard right whatever the pan.
    const unsigned int mask = mSound ? mSound->pcmChannelMask() : 0;
    // In a pair, even voices go to -1 and odd voices to 1. Two voices with a pan of 0.5 still get
    // -1 and 1, and the 0.5 is only remembered.
    const bool pairs = mNumRealChannels >= 2 && (mNumRealChannels == 2 || mask == 0x20000000u);
    return eachVoice(
        [this, pairs](ChannelReal* v, int i) { return v->setPan(pairs ? ((i & 1) ? 1.0f : -1.0f) : mPan, 1.0f); });
}

AUD_RESULT ChannelI::setSpeakerMix(const float levels[8], bool apply)
{
    if (!levels)
        return AUD_ERR_INVALID_PARAM;
    // A mix level may go up to 5, unlike the matrix levels in setSpeakerLevels, which stop at 1.
    for (int i = 0; i < 8; ++i)
        mSpeakerMix[i] = clampTo(levels[i], 0.0f, 5.0f);
    mLevelMode = LEVELS_SPEAKER_MIX;
    if (!apply)
        return AUD_OK;
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (voice0()->getMode() & ChannelReal::MODE_3D)
        return AUD_OK;
    const float* m = mSpeakerMix;
    return eachVoice(
        [m](ChannelReal* v, int) { return v->setSpeakerMix(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]); });
}

// Sets one speaker's row in the level matrix, one column per input channel. In 3D mode, or with
// apply false, the row is stored but not sent. Columns from count onward keep their earlier values
// in the matrix.
AUD_RESULT ChannelI::setSpeakerLevels(int speaker, const float* levels, int count, bool apply)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (!levels)
        return AUD_ERR_INVALID_PARAM;
    // Without a system both limits are 0, so every speaker is refused below and mSystem is not
    // null where the matrix is allocated.
    const int inputs = mSystem ? mSystem->getMaxInputChannels() : 0;
    const int outputs = mSystem ? mSystem->getNumOutputSpeakers() : 0;
    if (count > inputs)
        return AUD_ERR_TOOMANYCHANNELS;
    if (speaker < 0 || speaker >= outputs || count < 0)
        return AUD_ERR_INVALID_PARAM;
    const int row = speakerRow(mSpeakerMode, speaker, outputs);
    if (row < 0 || row >= outputs)
        return AUD_ERR_INVALID_SPEAKER;
    // The matrix is taken from the system on first use and kept for later calls. returnLevels
    // hands it back.
    if (!mLevels) {
        float* matrix = nullptr;
        if (mSystem->allocSpeakerLevels(&matrix) != AUD_OK || !matrix)
            return AUD_ERR_MEMORY;
        mLevels = matrix;
    }
    float clamped[ChannelI::MAX_VOICES] = {};
    // Rows lie one after another: with 16 inputs, row 2 starts at value 32.
    float* target = mLevels + static_cast<size_t>(row) * inputs;
    for (int i = 0; i < count && i < MAX_VOICES; ++i) {
        clamped[i] = clampTo(levels[i], 0.0f, 1.0f);
        target[i] = clamped[i];
    }
    mLevelMode = LEVELS_SPEAKER_LEVELS;
    if (!apply || (voice0()->getMode() & ChannelReal::MODE_3D))
        return AUD_OK;
    return eachVoice([row, &clamped, count](ChannelReal* v, int) { return v->setSpeakerLevels(row, clamped, count); });
}

// rows must hold one row of inputs for each output speaker, and mSystem must be set, which
// reapplyPanning checks. A speaker that the mode lacks is refused without stopping the rest, and
// the first error is returned.
AUD_RESULT ChannelI::applyLevelRows(const float* rows)
{
    const int inputs = mSystem->getMaxInputChannels();
    const int outputs = std::min(mSystem->getNumOutputSpeakers(), AUD_MAX_SPEAKERS);
    AUD_RESULT first = AUD_OK;
    for (int s = 0; s < outputs; ++s) {
        const AUD_RESULT result = setSpeakerLevels(s, rows + static_cast<size_t>(s) * inputs, inputs, true);
        if (first == AUD_OK)
            first = result;
    }
    return first;
}

// Sends again whichever of the three settings was made last. In matrix mode the caller supplies
// the rows; null means nothing is sent and the result is still AUD_OK.
AUD_RESULT ChannelI::reapplyPanning(const float* rows)
{
    if (mLevelMode == LEVELS_SPEAKER_LEVELS)
        return rows && mSystem ? applyLevelRows(rows) : AUD_OK;
    if (mLevelMode == LEVELS_SPEAKER_MIX) {
        float mix[8];
        std::copy(mSpeakerMix, mSpeakerMix + 8, mix);
        return setSpeakerMix(mix, true);
    }
    return setPan(mPan, true);
}

// FLAG_PAUSED holds only the channel's own state. Unpausing a channel in a paused group clears the
// flag, yet the voices stay paused.
AUD_RESULT ChannelI::setPaused(bool paused)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (paused)
        mFlags |= FLAG_PAUSED;
    else {
        mFlags &= ~FLAG_PAUSED;
        // The first unpause after play or playDSP, which set this flag through holdUntilUnpaused.
        // Audibility and 3D state are brought up to date here, before the voices are let go.
        if (mFlags & FLAG_NOT_UNPAUSED) {
            mFlags &= ~(FLAG_NOT_UNPAUSED | FLAG_PAUSED);
            updateAudibility();
            // The voice is looked up again instead of relying on the check made before
            // updateAudibility.
            if (voice0() && (voice0()->getMode() & ChannelReal::MODE_3D))
                update(0, true);
        }
    }
    const bool sent = paused || groupPaused();
    return eachVoice([sent](ChannelReal* v, int) {
        const AUD_RESULT result = v->setPaused(sent);
        // The first argument names the flags to clear and the second those to set.
        v->changeFlags(sent ? 0 : ChannelReal::FLAG_PAUSED, sent ? ChannelReal::FLAG_PAUSED : 0);
        return result;
    });
}

AUD_RESULT ChannelI::getPaused(bool* paused) const
{
    if (!paused)
        return AUD_ERR_INVALID_PARAM;
    *paused = (mFlags & FLAG_PAUSED) != 0;
    // A pause set by clock through setDelay doesn't pass through setPaused, so FLAG_PAUSED can't
    // show it and the voice has to be asked.
    if (!*paused && (mFlags & FLAG_PAUSE_PENDING) && voice0())
        return voice0()->getPaused(paused);
    return AUD_OK;
}

// FLAG_MUTED is the channel's own wish; FLAG_REALLY_MUTED also covers the group. Unmuting a
// channel in a muted group clears the first, but the second stays and the voices remain at 0.
AUD_RESULT ChannelI::setMute(bool mute)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    mFlags = mute ? (mFlags | FLAG_MUTED) : (mFlags & ~FLAG_MUTED);
    if (mute || groupMuted()) {
        mFlags |= FLAG_REALLY_MUTED;
        for (int i = 0; i < mNumRealChannels; ++i)
            if (mRealChannels[i])
                mRealChannels[i]->setVolume(0.0f);
        return updateAudibility();
    }
    // This must be cleared before setVolume, which sends 0 while it is set. The volume itself
    // hasn't changed, so force is needed for audibility to be worked out again.
    mFlags &= ~FLAG_REALLY_MUTED;
    return setVolume(mVolume, true);
}

AUD_RESULT ChannelI::setPriority(int priority)
{
    // Both ends, 0 and 256, are valid.
    if (priority < 0 || priority > 256)
        return AUD_ERR_INVALID_PARAM;
    mPriority = priority;
    return updateAudibility();
}

// Sets the mode on the voices, then compares old and new to decide what must be sent again. The
// first voice to fail ends the call, with the voices before it already changed.
AUD_RESULT ChannelI::setMode(unsigned int mode)
{
    ChannelReal* voice = voice0();
    if (!voice)
        return AUD_ERR_INVALID_HANDLE;
    const unsigned int old = voice->getMode();
    for (int i = 0; i < mNumRealChannels; ++i)
        if (mRealChannels[i]) {
            const AUD_RESULT result = mRealChannels[i]->setMode(mode);
            if (result != AUD_OK)
                return result;
        }
    // The mode is read back, so the steps below follow what the voice holds and not what was asked
    // for.
    const unsigned int now = voice->getMode();
    const bool rolloff = (now & ROLLOFF_BITS) || (mSystem && mSystem->getRolloffCallback());
    if (!(now & 0x40)) {
        if ((now & ChannelReal::MODE_3D) && rolloff) {
            const AUD_VECTOR position = mPosition3D, velocity = mVelocity;
            set3DAttributes(&position, &velocity);
            // set3DAttributes was given the stored values and so saw no change. The flag is raised
            // by hand to make update treat them as new.
            mFlags |= FLAG_3D_CHANGED;
            update(0, false);
            setVolume(mVolume, false);
        }
    } else {
        // On entering 2D, pan, mix or levels that were only stored during 3D have to be sent.
        if (!(old & ChannelReal::MODE_2D) && (now & ChannelReal::MODE_2D)) {
            setVolume(mVolume, false);
            reapplyMaskOrPanning();
        }
        if (!(old & ChannelReal::MODE_3D) && (now & ChannelReal::MODE_3D)) {
            // Nudged, so that the stored position counts as changed.
            const AUD_VECTOR position = mPosition3D;
            mPosition3D.x += 1.0f;
            set3DAttributes(&position, nullptr);
        }
    }
    // The exclusive or is non-zero only when this bit differs between the two modes.
    if ((old ^ now) & ChannelReal::MODE_IGNOREGEOMETRY) {
        if (!(now & ChannelReal::MODE_IGNOREGEOMETRY))
            mFlags |= FLAG_3D_CHANGED;
        else {
            if (now & ChannelReal::MODE_3D) {
                // Current and target values are cleared together, so no old target remains to
                // bring the occlusion back.
                mOcclusion[0] = mOcclusion[1] = mOcclusionTarget[0] = mOcclusionTarget[1] = 0.0f;
                for (int i = 0; i < mNumRealChannels; ++i)
                    if (mRealChannels[i])
                        mRealChannels[i]->set3DOcclusion(0.0f, 0.0f);
            }
            updateAudibility();
        }
    }
    return AUD_OK;
}

// Sends pan, mix or matrix again, unless the sound names its speakers in a mask. In that case each
// named speaker gets the next input channel at full level, and the channel ends up in matrix mode
// through setSpeakerLevels.
AUD_RESULT ChannelI::reapplyMaskOrPanning()
{
    const unsigned int mask = mSound ? mSound->pcmChannelMask() : 0;
    if (!mask || !mSystem)
        return reapplyPanning(mLevels);
    // One input channel per speaker the mask names, in speaker order.
    const int inputs = std::min(mSystem->getMaxInputChannels(), static_cast<int>(MAX_VOICES));
    const int outputs = std::min(mSystem->getOutputChannels(), AUD_MAX_SPEAKERS);
    const int channels = mSound->pcmChannels();
    int column = 0;
    for (int s = 0; s < outputs && column < channels && column < inputs; ++s) {
        // With mask 0x5 and two channels, speaker 0 takes column 0, speaker 1 is skipped and
        // speaker 2 takes column 1.
        if (!(mask & (1u << s)))
            continue;
        float row[MAX_VOICES] = {};
        row[column++] = 1.0f;
        setSpeakerLevels(s, row, inputs, true);
    }
    return AUD_OK;
}

// Type 0 stores high as the end delay, ignores low and doesn't call the voices. Types 1, 2 and 3
// store a 64-bit clock for start, end and pause.
AUD_RESULT ChannelI::setDelay(int type, unsigned int high, unsigned int low)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (type == 0) {
        mEndDelay = high;
        return AUD_OK;
    }
    // The cast comes before the shift, which would otherwise lose the upper half. A high of 1 and
    // a low of 0 give 4294967296.
    const uint64_t clock = (static_cast<uint64_t>(high) << 32) | low;
    if (type == 1)
        mStartClock = clock;
    else if (type == 2)
        mEndClock = clock;
    else if (type == 3)
        mPauseClock = clock;
    else
        return AUD_ERR_INVALID_PARAM;
    const AUD_RESULT first = eachVoice([](ChannelReal* v, int) { return v->setDelay(); });
    // Tells getPaused to ask the voice from now on.
    if (type == 3)
        mFlags |= FLAG_PAUSE_PENDING;
    return first;
}

// Milliseconds are rounded down: 500 ms at 44100 Hz gives 22050 samples. On an error *pcm is left
// as it was.
AUD_RESULT ChannelI::toPcm(unsigned int value, unsigned int unit, unsigned int* pcm) const
{
    if (!mSound)
        return AUD_ERR_INVALID_PARAM;
    if (unit == AUD_TIMEUNIT_MS)
        *pcm = static_cast<unsigned int>(static_cast<float>(value) / 1000.0f * mSound->pcmFrequency());
    else if (unit == AUD_TIMEUNIT_PCMBYTES)
        *pcm = ChannelReal::pcmFromBytes(value, mSound->pcmFormat(), mSound->pcmChannels());
    else if (unit == AUD_TIMEUNIT_PCM)
        *pcm = value;
    else
        return AUD_ERR_FORMAT;
    return AUD_OK;
}

AUD_RESULT ChannelI::fromPcm(unsigned int pcm, unsigned int unit, unsigned int* value) const
{
    if (!mSound)
        return AUD_ERR_INVALID_PARAM;
    if (unit == AUD_TIMEUNIT_MS) {
        // A sound without a positive frequency gives 0 instead of a division by zero.
        const float frequency = mSound->pcmFrequency();
        *value = frequency > 0.0f ? static_cast<unsigned int>(static_cast<float>(pcm) * 1000.0f / frequency) : 0;
    } else if (unit == AUD_TIMEUNIT_PCMBYTES)
        *value = ChannelReal::bytesFromPcm(pcm, mSound->pcmFormat(), mSound->pcmChannels());
    else if (unit == AUD_TIMEUNIT_PCM)
        *value = pcm;
    else
        return AUD_ERR_FORMAT;
    return AUD_OK;
}

// For a voice that plays a sound, the position is first checked against the length. Sentence units
// are also turned into an offset from the start of the whole sound, which is what the voices then
// receive.
AUD_RESULT ChannelI::setPosition(unsigned int position, unsigned int unit)
{
    ChannelReal* voice = voice0();
    if (!voice)
        return AUD_ERR_INVALID_HANDLE;
    if (!voice->mDSP && unit != 0x10) {
        if (isPlainUnit(unit)) {
            unsigned int length = 0;
            if (!mSound)
                return AUD_ERR_INVALID_PARAM;
            const AUD_RESULT result = mSound->getLength(&length, unit);
            if (result != AUD_OK)
                return result;
            if (position >= length)
                return AUD_ERR_INVALID_POSITION;
        } else if (unit & SENTENCE_UNITS) {
            const int count = mSound ? mSound->sentenceCount() : 0;
            const DSPSentenceEntry* entries = mSound ? mSound->sentenceEntries() : nullptr;
            if (count <= 0 || !entries)
                return AUD_ERR_INVALID_PARAM;
            unsigned int entry = position;
            unsigned int offset = 0;
            // Here the position is an entry's index, and the target is that entry's first sample.
            // With entries of 1000 and 2000 samples, position 1 becomes sample 1000.
            if (unit == 0x100000) {
                if (entry >= static_cast<unsigned int>(count))
                    return AUD_ERR_INVALID_POSITION;
                unit = AUD_TIMEUNIT_PCM;
            } else {
                // In the other sentence units the position counts from the start of the entry now
                // playing. In entry 1, after a first entry of 1000 samples, an offset of 50
                // becomes 1050.
                voice->getPosition(&entry, 0x80000);
                if (entry >= static_cast<unsigned int>(count))
                    return AUD_ERR_INVALID_POSITION;
                unit = unit == 0x10000 ? AUD_TIMEUNIT_MS : (unit == 0x20000 ? AUD_TIMEUNIT_PCM : AUD_TIMEUNIT_PCMBYTES);
                offset = position;
                unsigned int length = 0;
                mSound->getSubSoundLength(entries[entry].subsound, unit, &length);
                if (offset >= length)
                    return AUD_ERR_INVALID_POSITION;
            }
            // Adds up the entries before the chosen one, in the same unit as the offset.
            for (unsigned int i = 0; i < entry; ++i) {
                unsigned int length = 0;
                mSound->getSubSoundLength(entries[i].subsound, unit, &length);
                offset += length;
            }
            position = offset;
        }
        if (mSound && mSound->getNumSubSounds() > 0 && mSound->sentenceCount() > 0)
            seatSentence(position, unit);
    }
    for (int i = 0; i < mNumRealChannels; ++i)
        if (mRealChannels[i]) {
            const AUD_RESULT result = mRealChannels[i]->setPosition(position, unit);
            // A voice that refuses the position doesn't keep the others from moving. Any other
            // error ends the call.
            if (result != AUD_OK && result != AUD_ERR_INVALID_POSITION)
                return result;
        }
    // The sync point cursor still belongs to the old position, so it is refreshed after the move.
    updateSyncPoints(true);
    return AUD_OK;
}

// Finds the entry that holds the position and stores its index in the voices. The caller makes
// sure that there is a sound with at least one entry.
void ChannelI::seatSentence(unsigned int position, unsigned int unit)
{
    unsigned int pcm = position;
    if (toPcm(position, unit, &pcm) != AUD_OK)
        return;
    const int count = mSound->sentenceCount();
    const DSPSentenceEntry* entries = mSound->sentenceEntries();
    int entry = 0;
    // The last entry is never measured, so a position past the end lands there. With entries of
    // 1000 and 2000 samples, sample 1500 leaves 500 after the first and settles on entry 1.
    for (; entry < count - 1; ++entry) {
        unsigned int length = 0;
        mSound->getSubSoundLength(entries[entry].subsound, AUD_TIMEUNIT_PCM, &length);
        if (pcm < length)
            break;
        pcm -= length;
    }
    for (int i = 0; i < mNumRealChannels; ++i)
        if (mRealChannels[i])
            mRealChannels[i]->mSentenceIndex.store(entry, std::memory_order_relaxed);
}

AUD_RESULT ChannelI::setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (!isPlainUnit(startUnit) || !isPlainUnit(endUnit))
        return AUD_ERR_FORMAT;
    if (!voice0()->mSound || !mSound)
        return AUD_ERR_INVALID_PARAM;
    // Neither conversion can fail, since the units and the sound have been checked above.
    unsigned int first = 0, last = 0;
    toPcm(start, startUnit, &first);
    toPcm(end, endUnit, &last);
    if (first >= last)
        return AUD_ERR_INVALID_PARAM;
    // The end sample belongs to the loop, hence the + 1: points 100 and 199 give a length of 100.
    // getLoopPoints takes the 1 off again.
    return eachVoice([first, last](ChannelReal* v, int) { return v->setLoopPoints(first, last - first + 1); });
}

// Either output may be null and is then skipped. If the start can't be converted, the end isn't
// written.
AUD_RESULT ChannelI::getLoopPoints(
    unsigned int* start, unsigned int startUnit, unsigned int* end, unsigned int endUnit) const
{
    ChannelReal* voice = voice0();
    if (!voice)
        return AUD_ERR_INVALID_HANDLE;
    const unsigned int loopStart = voice->mLoopStart.load(std::memory_order_relaxed);
    const unsigned int loopEnd = loopStart + voice->mLoopLength.load(std::memory_order_relaxed) - 1;
    AUD_RESULT result = AUD_OK;
    if (start)
        result = fromPcm(loopStart, startUnit, start);
    if (end && result == AUD_OK)
        result = fromPcm(loopEnd, endUnit, end);
    return result;
}

// Moves the channel to a group, or to the master group when given null. The move is complete
// before the voice check, so it holds even when AUD_ERR_INVALID_HANDLE is returned. With apply
// false the voices are not told.
AUD_RESULT ChannelI::setChannelGroupInternal(ChannelGroupI* group, bool apply, bool force)
{
    if (mGroup && mGroupNode.isEmpty())
        return AUD_OK;
    // Kept because leaveGroup comes next and the voices must be told which group they are leaving.
    ChannelGroupI* old = mGroup;
    leaveGroup();
    if (!group && mSystem)
        group = mSystem->getMasterGroup();
    if (group) {
        // The list and the group's count must change together.
        mGroupNode.addBefore(&group->mChannelHead);
        ++group->mNumChannels;
        mGroup = group;
        mGroupUnit = group->getTargetUnit();
    }
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (!apply)
        return AUD_OK;
    // setSpeakerLevels writes into mLevels while the rows are being read, so the rows are taken
    // from a copy.
    float rows[MAX_ROW_VALUES] = {};
    const bool levelRows = mLevelMode == LEVELS_SPEAKER_LEVELS && mSystem;
    if (levelRows && mLevels) {
        const int values = std::min(MAX_ROW_VALUES, mSystem->getNumOutputSpeakers() * mSystem->getMaxInputChannels());
        std::copy(mLevels, mLevels + values, rows);
    }
    AUD_RESULT result = AUD_OK;
    for (int i = 0; i < mNumRealChannels; ++i)
        if (mRealChannels[i] && (result = mRealChannels[i]->moveChannelGroup(old, mGroup, force)) != AUD_OK)
            return result;
    // The channel's own settings go through their setters once more, which now combine them with
    // the new group's mute and pause.
    setMute((mFlags & FLAG_MUTED) != 0);
    setPaused((mFlags & FLAG_PAUSED) != 0);
    setVolume(mVolume, false);
    if (!(voice0()->getMode() & ChannelReal::MODE_3D))
        reapplyPanning(levelRows ? rows : nullptr);
    return setFrequency(mFrequency);
}

}  // namespace AUD
