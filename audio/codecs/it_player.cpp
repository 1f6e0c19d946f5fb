/*
 * Plays the loaded song tick by tick. At tick 0 update settles the order and row; on every tick
 * processTick then starts notes and applies the volume column and effects channel by channel.
 * Last, updateVoices steps the envelopes and sends volume, pan, pitch and filter to the real
 * voices. Channel state lives in mIT and voice state in the voices, so a voice can sound on in the
 * background after its channel has taken another. Flags on a voice carry requests such as trigger
 * and stop to updateVoice, which clears them.
 */
#include "audio/codecs/it_codec.h"

#include <algorithm>
#include <cmath>

#include "audio/channels/aud_channeli.h"
#include "audio/dsp/aud_dspi.h"

namespace AUD {

namespace {
const int CMD_G = 7, CMD_L = 12, CMD_R = 18, CMD_S = 19;
const int NOTE_CUT = 254, NOTE_OFF = 255;
// Stands in when there is no valid instrument, so a reference can be bound without a null test.
// Its zero flags keep all envelopes off.
const ITInstrument EMPTY_INSTRUMENT {};

bool isNoteDelay(const MusicNote& note)
{
    return note.effect == CMD_S && (note.parameter & 0xF0) == 0xD0;
}
}  // namespace

void CodecIT::onPlay()
{
    for (int i = 0; i < 64; ++i) {
        const bool enabled = mIT[i].enabled;
        mIT[i] = ITChannel {};
        mIT[i].enabled = enabled;
        mIT[i].pan = mDefaultPan[i];
        mIT[i].channelVolume = mDefaultVolume[i];
        mIT[i].vibratoKind = 8;
    }
    mRowDelay = mFineDelay = 0;
    mGlobalSlide = 0;
    mCursorPattern = nullptr;
    mCursor = 0;
    // A replay starts without the tails of echoes and choruses.
    resetSlots();
}

void CodecIT::startSong()
{
    // The first order that names a pattern; none at all ends the song.
    int order = mOrder;
    while (order < mNumOrders && order <= 254 && mOrders[order] >= mNumPatterns)
        ++order;
    if (order >= mNumOrders || order > 254) {
        mFinished = true;
        mPlaying = false;
        return;
    }
    // Setting mNextOrder as well makes the next update treat the order as pending and select its
    // pattern again.
    mOrder = mNextOrder = order;
    selectPattern(order);
    unpackRow();
}

// Linear periods fall by 64 per note and by 768 when the speed doubles: note 60 gives 3840 at
// speed 8363 and 3072 at 16726, which frequencyOf turns back into 8363 and 16726. Otherwise the
// period is divided by the speed, in 64 bits so that the product cannot overflow.
int CodecIT::periodOf(int note, const MusicSample* sample) const
{
    note = std::clamp(note, 0, 119);
    const unsigned int speed = sample && sample->c2speed ? sample->c2speed : 8363;
    if (mLinearFrequency)
        return 7680 - 64 * note - static_cast<int>(768.0f * std::log(static_cast<float>(speed) / 8363.0f) / 0.693147f);
    return static_cast<int>(uint64_t(extendedPeriod(note)) * 8363 / speed);
}

float CodecIT::frequencyOf(int period) const
{
    if (mLinearFrequency)
        return static_cast<float>(static_cast<int>(8363.0 * std::pow(2.0, (3840.0 - period) / 768.0)));
    return static_cast<float>(14317056 / std::max(1, period));
}

// The closing factors bring both products to the same scale. With volumes of 64, a fadeout of 1024
// and global and mix volumes of 128, the instrument product is 2^48 and the factor 2^-49, giving
// 0.5; without instruments it is 2^32 times 2^-33. Background voices ignore volumeDelta, which
// belongs to the channel's present note.
float CodecIT::volumeOf(const MusicVirtualChannel& v, const MusicChannel& channel) const
{
    const ITChannel& ic = mIT[v.owner];
    const int delta = v.background ? 0 : ic.volumeDelta;
    const float volume = static_cast<float>(std::clamp(v.volume + delta, 0, 64));
    float result;
    if (instrumentMode())
        result = static_cast<float>(v.envVolume.value) * volume * static_cast<float>(v.fadeoutVolume) *
            static_cast<float>(v.sampleGlobalVolume) * static_cast<float>(ic.channelVolume) *
            static_cast<float>(mGlobalVolume) * static_cast<float>(mMixVolume) * (1.0f / 562949953421312.0f);
    else
        result = volume * static_cast<float>(v.sampleGlobalVolume) * static_cast<float>(ic.channelVolume) *
            static_cast<float>(mGlobalVolume) * static_cast<float>(mMixVolume) * (1.0f / 8589934592.0f);
    return result * channel.channelVolume;
}

float CodecIT::panOf(const MusicVirtualChannel& v) const
{
    int p = v.pan + v.panDelta;
    if (instrumentMode())
        p += v.envPan.value;
    // Pan 0 gives -1, 63 gives 1, and 64 is clamped to 1.
    return std::clamp(static_cast<float>(p) / 31.5f - 1.0f, -1.0f, 1.0f);
}

// Never null: a channel without a voice gets the shared dummy, so callers can write to the result
// unchecked. Comparing with mDummyVoice is how noteStart tells that no voice exists.
MusicVirtualChannel& CodecIT::current(int ch)
{
    if (MusicVirtualChannel* v = mChannels[ch].voice)
        return *v;
    mDummyVoice.sample = &s_dummySample;
    return mDummyVoice;
}

MusicVirtualChannel* CodecIT::allocVoice(int ch)
{
    MusicVirtualChannel* v = allocVirtualChannel(mChannels[ch]);
    if (!v) {
        mChannels[ch].voice = nullptr;
        return nullptr;
    }
    v->owner = ch;
    v->background = v->fading = v->keyOff = false;
    v->flags = 0;
    v->panDelta = v->periodDelta = v->volumeDelta = 0;
    v->envPitch = MusicEnvelopeState {0, 0, 0, false, 0, 0};
    v->envPan = MusicEnvelopeState {0, 0, 0, false, 0, 0};
    v->sampleOffset = 0;
    return v;
}

// Does nothing while the voice still sounds. A background voice is no longer linked from its
// channel, so the link is cleared only if it points at this very voice.
void CodecIT::releaseVoice(MusicVirtualChannel& v)
{
    if (voicePlaying(v))
        return;
    removeVoiceUnit(v);
    v.inUse = false;
    v.flags = 0;
    if (mChannels[v.owner].voice == &v)
        mChannels[v.owner].voice = nullptr;
}

// With a volume envelope that does not loop, the fade waits until the envelope has stopped, when
// updateVoice starts it. A looping envelope would never get there, so it fades at once, as does a
// voice without one.
void CodecIT::keyOff(MusicVirtualChannel& v)
{
    v.keyOff = true;
    const ITInstrument& ins = v.instrument < mNumInstruments ? mInstruments[v.instrument] : EMPTY_INSTRUMENT;
    if (!(v.envelopeFlags & 1) || (ins.volume.flags & 4))
        v.fading = true;
}

// ---- tick -------------------------------------------------------------------

void CodecIT::update(bool audible)
{
    if (mTick == 0) {
        const bool orderPending = mNextOrder >= 0;
        if (orderPending) {
            mOrder = mNextOrder;
            // Orders of 254 are skipped; the guard ends the search in a list that holds nothing
            // else.
            for (int guard = 0; guard < 256 && mOrder < mNumOrders && mOrders[mOrder] == 254; ++guard)
                if (++mOrder >= mNumOrders) {
                    if (!mLooping)
                        stop();
                    mOrder = mRestartOrder;
                }
            if (mOrder >= mNumOrders || mOrders[mOrder] == 255)
                mOrder = mRestartOrder;
        }
        // Packed rows can only be read in sequence, so a jump starts the pattern over and unpacks
        // the rows before the goal. For row 16 these are rows 0 to 15; the call below then reads
        // row 16 itself.
        if ((mNextRow >= 0 && mNextRow != mRow + 1) || orderPending) {
            selectPattern(mOrder);
            for (int r = 0; r < mNextRow; ++r)
                unpackRow();
        }
        if (mNextRow >= 0) {
            mRow = mNextRow;
            unpackRow();
        }
        // Cleared before the tick so that a row request made during processTick can be told apart:
        // if mNextRow is still -1 afterwards, play moves to the following row or, past the last
        // one, to the next order.
        mNextRow = mNextOrder = -1;
        mRowJump = -1;
        processTick(audible);
        if (mNextRow == -1) {
            mNextRow = mRow + 1;
            if (mNextRow >= rowsOfOrder(mOrder)) {
                mNextOrder = mOrder + 1 >= mNumOrders ? mRestartOrder : mOrder + 1;
                mNextRow = 0;
            }
        }
    } else
        processTick(audible);
    // A row lasts mSpeed ticks plus its delays, so speed 6 runs ticks 0 to 5. Testing with >= ends
    // the row even if the speed has dropped below the current tick.
    if (++mTick >= mSpeed + mRowDelay + mFineDelay) {
        mTick = 0;
        mRowDelay = mFineDelay = 0;
    }
    mPCMPosition += static_cast<unsigned int>(mSamplesPerTick);
}

void CodecIT::processTick(bool audible)
{
    if (mTick == 0 && !enterRow())
        return;
    // A channel whose delayed note has not come yet is left alone this tick.
    auto waiting = [this](const MusicNote& note) {
        // Parameter 0xD3 holds the channel back on ticks 0 to 2 and triggers the note on tick 3;
        // 0xD0 acts like 0xD1. If the row has no such tick, the note is not played.
        const int x = note.parameter & 0x0F;
        return isNoteDelay(note) && (mTick < x || (mTick == 0 && x == 0));
    };
    // Every other channel's voices lose last tick's pitch modulation. Only
    // the channel's own commands change it and a voice taken over by a note
    // starts from 0, so one pass before the channels does what a pass per
    // channel would.
    for (int i = 0; i < mNumVoices; ++i)
        if (mVoices[i].inUse && !waiting(mRowBuffer[mVoices[i].owner & 63]))
            mVoices[i].periodDelta = 0;
    for (int ch = 0; ch < 64; ++ch) {
        const MusicNote& note = mRowBuffer[ch];
        if (waiting(note))
            continue;
        const bool triggering = isNoteDelay(note) ? mTick == std::max(1, note.parameter & 0x0F) : mTick == 0;
        if (triggering)
            noteStart(ch, note);
        // Fetched only after noteStart, which may have given the channel a different voice.
        MusicVirtualChannel& v = current(ch);
        v.flags |= MUSIC_FREQ | MUSIC_VOLUME;
        if (note.volume)
            volumeColumn(ch, note, triggering);
        if (triggering && note.note == NOTE_OFF && instrumentMode())
            keyOff(v);
        else if (triggering && note.note == NOTE_CUT)
            v.flags |= MUSIC_STOP;
        if (note.effect >= 1 && note.effect <= 25)
            effect(ch, note, triggering);
    }
    // When not audible, notes and commands still take effect, but envelopes, fades and the real
    // voices stand still.
    if (audible)
        updateVoices();
}

void CodecIT::noteStart(int ch, const MusicNote& note)
{
    ITChannel& ic = mIT[ch];
    MusicVirtualChannel* v = &current(ch);
    // Once CMD_R ends, its last offset becomes part of the note volume: 40 with an offset of -10
    // stays at 30. This has to come before volumeDelta is cleared.
    if (ic.lastCommand == CMD_R && note.effect != CMD_R)
        ic.noteVolume = std::clamp(ic.noteVolume + ic.volumeDelta, 0, 64);
    ic.lastCommand = note.effect;
    ic.volumeDelta = 0;
    v->panDelta = 0;
    v->flags = 0;

    bool start = false;
    if (note.note >= 1 && note.note <= 253) {
        ic.note = std::min(119, note.note - 1);
        start = true;
    }
    // An instrument number without a note starts one only if the channel has no voice.
    if (note.instrument) {
        ic.instrument = note.instrument - 1;
        if (v == &mDummyVoice)
            start = true;
    }
    if (instrumentMode() && ic.instrument >= mNumInstruments)
        start = false;
    // Volumes 194 to 203 are 193 to 202 in the file, as unpackRow adds one. Without a voice there
    // is nothing to slide from, so the note starts normally.
    const bool portamento =
        (note.effect == CMD_G || note.effect == CMD_L || (note.volume >= 194 && note.volume <= 203)) &&
        v != &mDummyVoice;
    if (start && ic.enabled) {
        const ITInstrument& ins = instrumentMode() ? mInstruments[ic.instrument] : EMPTY_INSTRUMENT;
        const int number = instrumentMode() ? ins.keyboard[ic.note][1] : ic.instrument + 1;
        if (number == 0)
            goto defaultVolume;
        ic.sample = number - 1;
        // Looks through all voices of this channel, background ones included, before the new note
        // gets its voice. Type 1 compares the note, 2 the sample and 3 the instrument; action 0
        // stops the match, 1 keys it off and 2 fades it.
        if (instrumentMode() && ins.duplicateType)
            for (int i = 0; i < mNumVoices; ++i) {
                MusicVirtualChannel& x = mVoices[i];
                if (!x.inUse || x.owner != ch)
                    continue;
                const bool match = (ins.duplicateType == 3 && x.instrument == ic.instrument) ||
                    (ins.duplicateType == 2 && x.sampleIndex == ic.sample) ||
                    (ins.duplicateType == 1 && x.note == ic.note);
                if (!match)
                    continue;
                if (ins.duplicateAction == 0)
                    x.flags |= MUSIC_STOP;
                else if (ins.duplicateAction == 1)
                    keyOff(x);
                else
                    x.fading = true;
            }
        if (!portamento) {
            if (!mChannels[ch].voice)
                v = allocVoice(ch);
            else if (instrumentMode() && v->newNoteAction != 0) {
                // What happens to the old voice follows the action it was given at its own start,
                // not the new instrument's. Action 0 reuses the voice; otherwise it moves to the
                // background, where 1 lets it play on, 2 keys it off and 3 fades it. A silent one
                // is stopped, as it would only take up a voice.
                v->background = true;
                if (v->newNoteAction == 2)
                    keyOff(*v);
                else if (v->newNoteAction == 3)
                    v->fading = true;
                if (ic.noteVolume == 0)
                    v->flags |= MUSIC_STOP;
                mChannels[ch].voice = nullptr;
                v = allocVoice(ch);
                if (v)
                    v->volume = ic.noteVolume;
            }
            if (!v)
                v = &current(ch);
            if (instrumentMode() && v != &mDummyVoice) {
                v->background = false;
                v->newNoteAction = ins.newNoteAction;
                v->envelopeFlags = ins.volume.flags;
            }
        }
        v->sampleIndex = ic.sample;
        v->instrument = ic.instrument;
        v->note = ic.note;
        const MusicSample* sample = ic.sample < mNumSamples ? &mSamples[ic.sample] : &s_dummySample;
        if (v != &mDummyVoice)
            v->sample = sample;
        ic.realNote = instrumentMode() ? ins.keyboard[ic.note][0] : ic.note;
        ic.notePeriod = periodOf(ic.realNote, sample);
        ic.targetReached = false;
        // While sliding, the voice keeps its period, and the new note is recorded only in
        // ic.notePeriod.
        if (!portamento) {
            ic.vibratoPosition = ic.tremoloPosition = ic.panbrelloPosition = 0;
            ic.tremorCount = ic.retrigCount = 0;
            v->period = ic.notePeriod;
            v->reverse = false;
            // The top bit has opposite senses: clear makes an instrument's pan count, set makes a
            // sample's count. The sample comes second and wins.
            if (instrumentMode() && !(ins.defaultPan & 0x80))
                ic.pan = std::min(64, (ins.defaultPan & 0x7F) * 64 / 63);
            if (sample->pan & 0x80)
                ic.pan = std::min(64, sample->pan & 0x7F);
            v->pan = ic.pan;
            // Notes away from the centre shift the pan: note 72 with centre 60 and separation 16
            // moves it by 12 * 16 / 8 = 24.
            if (instrumentMode())
                v->pan = std::clamp(v->pan + (ic.note - ins.pitchPanCentre) * ins.pitchPanSeparation / 8, 0, 64);
            v->sampleGlobalVolume = sample->globalVolume;
            if (instrumentMode())
                v->sampleGlobalVolume = sample->globalVolume * ins.globalVolume >> 7;
            // Plain assignment, so a stop set by the duplicate check above is dropped when the
            // voice is reused.
            v->flags = MUSIC_PAN | MUSIC_TRIGGER;
        }
        if (instrumentMode() && (!portamento || (mFlags & 0x20))) {
            v->keyOff = false;
            const bool carry = v->newNoteAction != 0;
            if (!((ins.volume.flags & 8) && carry))
                v->envVolume = MusicEnvelopeState {0, 0, 64, false, 64 << 16, 0};
            if (!((ins.pan.flags & 8) && carry))
                v->envPan = MusicEnvelopeState {0, 0, 0, false, 0, 0};
            if (!((ins.pitch.flags & 8) && carry))
                v->envPitch = MusicEnvelopeState {0, 0, 0, false, 0, 0};
            v->envVolume.stopped = v->envPan.stopped = v->envPitch.stopped = false;
            v->fading = false;
            v->fadeoutVolume = 1024;
            v->autoVibratoPosition = v->autoVibratoSweep = 0;
        }
    }
defaultVolume:
    MusicVirtualChannel& now = current(ch);
    // An instrument number restores the sample's default volume even without a new note. The
    // volume column is applied later in processTick.
    if (now.sample && now.sample != &s_dummySample && note.instrument)
        ic.noteVolume = now.sample->defaultVolume;
}

// ---- voices -----------------------------------------------------------------

void CodecIT::stepEnvelope(
    MusicEnvelopeState& st, const ITEnvelope& env, const MusicVirtualChannel& v, const int* values)
{
    // st.point is the node being approached and value16 a 16.16 fixed-point value that gains delta
    // on every tick between nodes. Nodes at ticks 0 and 4 with values 0 and 64 give a delta of 16
    // and the results 0, 16, 32, 48 and 64, the last one setting stopped. The values come in
    // separately because updateVoice passes converted pitch nodes.
    const int n = env.count;
    if (st.point >= n || st.tick != env.ticks[st.point]) {
        if (st.point < n)
            st.value16 += st.delta;
        st.value = st.value16 >> 16;
        ++st.tick;
        return;
    }
    // Set after a jump so that the next pass leaves the target node normally; a target at or past
    // an end node would otherwise jump again at once.
    bool jumped = false;
    for (int guard = 0; guard < 64; ++guard) {
        const int i = st.point;
        if (!jumped && (env.flags & 2) && i >= env.sustainEnd && !v.keyOff) {
            // A sustain on one node returns without advancing the tick, so each call comes back
            // here until key off.
            if (env.sustainBegin == env.sustainEnd) {
                st.value = values[i];
                return;
            }
            st.point = env.sustainBegin;
            st.tick = env.ticks[st.point] - 1;
            jumped = true;
            continue;
        }
        if (!jumped && (env.flags & 4) && i >= env.loopEnd) {
            if (env.loopEnd <= env.loopBegin) {
                st.value = values[env.loopBegin];
                return;
            }
            st.point = env.loopBegin;
            st.tick = env.ticks[st.point] - 1;
            jumped = true;
            continue;
        }
        jumped = false;
        if (i >= n - 1) {
            st.value = values[n - 1];
            st.stopped = true;
            return;
        }
        const int span = env.ticks[i + 1] - env.ticks[i];
        st.delta = span ? ((values[i + 1] - values[i]) * 65536) / span : 0;
        st.point = i + 1;
        st.value16 = values[i] * 65536;
        // Nodes on the same tick are passed in one call, so the last of them decides; the guard
        // bounds the passes.
        if (env.ticks[i + 1] != st.tick)
            break;
    }
    st.value = st.value16 >> 16;
    ++st.tick;
}

void CodecIT::autoVibrato(MusicVirtualChannel& v)
{
    const MusicSample* s = v.sample;
    if (!s)
        return;
    const int q = v.autoVibratoPosition & 255;
    int w = 0;
    switch (s->vibratoType) {
    case 0:
    case 3: w = s_fineSineTable[q]; break;
    case 1: w = (128 - ((q + 128) % 256)) >> 1; break;
    case 2: w = q < 128 ? 64 : -64; break;
    default: break;
    }
    // At full sweep this adds w * depth / 64: w = 64 and depth = 32 move the period by 32. The
    // sweep grows by 16 times the rate per tick up to 65536, so a rate of 64 needs 64 ticks and a
    // rate of 0 never raises it.
    v.periodDelta -= static_cast<int>((int64_t(-w) * v.autoVibratoSweep * s->vibratoDepth) >> 22);
    v.autoVibratoSweep = std::min(65536, v.autoVibratoSweep + s->vibratoRate * 16);
    v.autoVibratoPosition = q + s->vibratoSpeed;
    if (v.autoVibratoPosition > 255)
        v.autoVibratoPosition -= 256;
    v.flags |= MUSIC_FREQ;
}

void CodecIT::updateVoices()
{
    for (int i = 0; i < mNumVoices; ++i)
        if (mVoices[i].inUse && mIT[mVoices[i].owner].enabled)
            updateVoice(mVoices[i]);
}

void CodecIT::updateVoice(MusicVirtualChannel& v)
{
    endPrevious(v);
    const ITChannel& ic = mIT[v.owner];
    if (!v.sample || !v.sample->sound)
        v.flags &= ~MUSIC_TRIGGER;
    const ITInstrument& ins = v.instrument < mNumInstruments ? mInstruments[v.instrument] : EMPTY_INSTRUMENT;
    int pitch = 0;
    if (instrumentMode()) {
        if (v.envelopeFlags & 1) {
            if (!v.envVolume.stopped)
                stepEnvelope(v.envVolume, ins.volume, v, ins.volume.values);
            else {
                v.fading = true;
                if (v.envVolume.value == 0)
                    v.flags |= MUSIC_STOP;
            }
        }
        if ((ins.pan.flags & 1) && !v.envPan.stopped)
            stepEnvelope(v.envPan, ins.pan, v, ins.pan.values);
        if ((ins.pitch.flags & 1) && !v.envPitch.stopped) {
            int converted[25];
            const bool scaled = mLinearFrequency || (ins.pitch.flags & 0x10);
            const int base = periodOf(v.note, v.sample);
            // The result is subtracted from the period. Linear periods have 64 steps per note and
            // envelope values count half notes, hence 32 each. Other periods are not evenly
            // spaced, so the difference to the goal note is taken: value 3 aims at the average of
            // the periods one and two notes up.
            for (int k = 0; k < ins.pitch.count; ++k) {
                const int value = ins.pitch.values[k];
                if (scaled)
                    converted[k] = value * 32;
                else {
                    const int to = v.note + (value >> 1);
                    int other = periodOf(to, v.sample);
                    if (value & 1)
                        other = (other + periodOf(to + 1, v.sample)) / 2;
                    converted[k] = base - other;
                }
            }
            stepEnvelope(v.envPitch, ins.pitch, v, converted);
        }
        if (!(ins.pitch.flags & 0x10) && (ins.pitch.flags & 1))
            pitch = v.envPitch.value;
        if (v.fading) {
            // Starting from 1024, a fadeout of 100 reaches 0 on the 11th tick; a fadeout of 0
            // never does.
            v.fadeoutVolume = std::max(0, v.fadeoutVolume - ins.fadeout);
            if (v.fadeoutVolume == 0)
                v.flags |= MUSIC_STOP;
        }
    }
    autoVibrato(v);
    // A background voice keeps the volume it had when its channel moved on.
    if (!v.background)
        v.volume = ic.noteVolume;
    if (v.flags & MUSIC_TRIGGER) {
        // Decided once per trigger and kept for the life of the note. A cutoff of 0xFF needs no
        // filter unless the envelope moves it.
        v.filterOn = instrumentMode() && (ins.cutoff & 0x80) && (ins.cutoff != 0xFF || (ins.pitch.flags & 0x10));
        playSound(v, v.filterOn, groupOf(v));
        // Backwards from the sound's last frame.
        if (v.real && v.reverse && v.sample->data.length)
            v.channel->setPosition(v.sample->data.length - 1, AUD_TIMEUNIT_PCM);
    }
    // Levels and pitch are sent every tick: the global volume and the
    // channel volume move every voice, not only the flagged ones.
    if (v.real) {
        setVoiceVolume(v, volumeOf(v, mChannels[v.owner]));
        setVoicePan(v, panOf(v));
        const int period = v.period + v.periodDelta - pitch;
        if (v.period + v.periodDelta != 0)
            setVoiceFrequency(v, (v.reverse ? -1.0f : 1.0f) * frequencyOf(std::max(1, period)));
        DSPI* filter = voiceUnit(v);
        if (instrumentMode() && filter && v.filterOn) {
            float hz = -1.0f;
            // The envelope value was scaled by 32 above, so a node of 32 gives 256 + 256 = 512,
            // the fixed factor of the other branch, and a node of -32 gives 0.
            if ((ins.cutoff & 0x80) && (ins.pitch.flags & 0x10) && (ins.pitch.flags & 1))
                hz = static_cast<float>((ins.cutoff & 0x7F) * (256 + v.envPitch.value / 4));
            else if ((ins.cutoff & 0x80) && ins.cutoff != 0xFF)
                hz = static_cast<float>(512 * (ins.cutoff & 0x7F));
            if (hz >= 0.0f) {
                const float d = (mFlags & 0x1000) ? 10240.0f : 12288.0f;
                // Exponential mapping: a cutoff of 64 gives hz = 32768 and, with the divisor
                // 12288, about 831. The result is then kept to at most half the output rate.
                float cutoff = std::clamp(110.0f * std::pow(2.0f, 0.25f + hz / d), 120.0f, 20000.0f);
                if (2.0f * cutoff > static_cast<float>(mOutputRate))
                    cutoff = static_cast<float>(mOutputRate) * 0.5f;
                filter->setParameter(0, cutoff);
                filter->setParameter(1, static_cast<float>(ins.resonance & 0x7F));
            }
        }
        if (v.flags & MUSIC_STOP)
            stopVoice(v);
    }
    // Requests last for one update. releaseVoice comes last because it may hand the voice back.
    v.flags = 0;
    releaseVoice(v);
}

}  // namespace AUD
