/*
 * Plays a module row by row: updateRow starts the notes and the once-per-row half of the effects,
 * and updateTick carries on slides, envelopes and fades on the ticks between rows. Both go channel
 * by channel, gathering the changes in a voice as values, temporary period and volume offsets and
 * MUSIC_ flags, which finishVoice passes on to updateVoice. A channel without a voice works on the
 * shared mDummyVoice, so the steps need no null tests. Memories in MusicChannel and XMChannel link
 * the two halves, so updateTick relies on updateRow having handled the same row first.
 */
#include "audio/codecs/xm_codec.h"

#include <algorithm>
#include <cmath>

namespace AUD {

namespace {
// Effects beyond 0xF count on through the alphabet from A = 10, which makes G 16 and X 33.
enum { FX_G = 16, FX_H = 17, FX_K = 20, FX_L = 21, FX_P = 25, FX_R = 27, FX_T = 29, FX_X = 33 };
// Stands in for an instrument number out of range. Its zeroed envelope types, fade-out and vibrato
// depth make those steps change nothing, and sampleOf recognises it by address, so it must stay a
// single object.
const MusicInstrument EMPTY_INSTRUMENT {};

}  // namespace

// Fine slide memories outlive a row, because a zero parameter reuses them; clearing them here
// keeps a new play from inheriting values of the last one.
void CodecXM::onPlay()
{
    for (XMChannel& x : mXM)
        x = XMChannel {};
    mGlobalSlideMemory = 0;
}

// Gives a smaller period for a higher note. Out-of-range notes, such as an arpeggio above the top,
// are clamped rather than refused.
int CodecXM::periodOfNote(int realNote, int finetune) const
{
    realNote = std::clamp(realNote, 0, 119);
    // A semitone is 64 units and 128 finetune steps make one semitone: note 60 at finetune 32
    // gives 7680 - 3840 - 16 = 3824.
    if (mLinearFrequency)
        return 7680 - 64 * realNote - finetune / 2;
    // Table periods are not evenly spaced, so finetune interpolates towards the neighbouring note,
    // by finetune / 128 of the gap. Note 0 has no lower neighbour and uses the gap above it for
    // negative finetunes too. Note 119 reads entry 120.
    const int t = static_cast<int>(s_periodTable[realNote]);
    if (finetune >= 0 || realNote == 0)
        return t + finetune * (static_cast<int>(s_periodTable[realNote + 1]) - t) / 128;
    return t - (-finetune * (t - static_cast<int>(s_periodTable[realNote - 1]))) / 128;
}

float CodecXM::volumeOf(const MusicVirtualChannel& voice, const MusicChannel& channel) const
{
    // The first factor is a double so that the whole product is: global volume 64, fade-out 65536,
    // envelope 64 and volume 64 alone make 2^34, too much for a 32-bit int. The divisor is 2^35,
    // so at those maxima the result is half of channelVolume.
    const double v = double(channel.channelVolume) * mGlobalVolume * voice.fadeoutVolume * voice.envVolume.value *
        (voice.volume + voice.volumeDelta);
    return static_cast<float>(v / 34359738368.0);
}

float CodecXM::panOf(const MusicVirtualChannel& voice) const
{
    // The panning envelope swings the pan within the room left on its side.
    const int room = 128 - std::abs(voice.pan - 128);
    // An envelope value of 32 is neutral. With pan 192 the room is 64, so a value of 48 gives 192
    // + 16 * 64 / 32 = 224. The clamp matters at the centre, where a value of 64 would reach 256.
    const int pan = std::clamp(voice.pan + (voice.envPan.value - 32) * room / 32, 0, 255);
    return static_cast<float>(pan - 128) * mPanSeparation / 127.0f;
}

// lastInstrument counts from 0, one below the number in the pattern. The result is a reference in
// either case, so callers can read it without a test.
const MusicInstrument& CodecXM::instrumentOf(const MusicChannel& c) const
{
    return c.lastInstrument < mNumInstruments ? mInstruments[c.lastInstrument] : EMPTY_INSTRUMENT;
}

// Does not return null: an unknown instrument, a channel that has no valid note or a map entry
// outside the 16 samples gives the shared dummy sample. The pointer is writable because the
// set-finetune effect changes the sample itself.
MusicSample* CodecXM::sampleOf(const MusicChannel& c) const
{
    const MusicInstrument& ins = instrumentOf(c);
    if (&ins == &EMPTY_INSTRUMENT || c.lastNote < 0 || c.lastNote >= 96 || ins.sampleMap[c.lastNote] >= 16)
        return &s_dummySample;
    return const_cast<MusicSample*>(&ins.samples[ins.sampleMap[c.lastNote]]);
}

// Advances an envelope by one tick. st.point is the point being approached, st.tick the position
// whose value this call yields, and value16 the value with 16 fraction bits. For points (0, 64)
// and (10, 0) the first call gives 64 and sets a slope of -6.4, the second gives 57, and the call
// at tick 10 gives 0 and stops.
void CodecXM::processEnvelope(MusicEnvelopeState& st, const MusicEnvelope& env, bool keyOff)
{
    // An envelope without points leaves the value as it was, and past this test numPoints - 1 is a
    // valid index.
    if (st.point >= env.numPoints)
        return;
    if (st.tick != 0 && st.tick != env.ticks[st.point])
        st.value16 += st.delta;
    else {
        // A loop whose points share one tick would come round again without
        // time passing: it is taken once a step, and otherwise holds.
        bool looped = false;
        do {
            // The loop is tested before the end, so a loop ending on the last point goes round
            // instead of stopping. It takes no notice of keyOff.
            if ((env.type & 4) && st.point == env.loopEnd) {
                if (looped)
                    break;
                looped = true;
                st.point = env.loopStart;
                st.tick = env.ticks[st.point];
            }
            if (st.point >= env.numPoints - 1) {
                st.value = env.values[env.numPoints - 1];
                st.stopped = true;
                return;
            }
            // Returning without advancing the tick makes the next call arrive here again, which
            // holds the value until keyOff is set.
            if ((env.type & 2) && st.point == env.sustain && !keyOff) {
                st.value = env.values[st.point];
                return;
            }
            st.value16 = env.values[st.point] << 16;
            // Points on the same tick have no span to divide by; the loop condition then moves
            // straight on to the next point within this call.
            const int span = env.ticks[st.point + 1] - env.ticks[st.point];
            st.delta = span ? ((env.values[st.point + 1] << 16) - st.value16) / span : 0;
            ++st.point;
        } while (st.point < env.numPoints && st.tick == env.ticks[st.point]);
    }
    st.value = std::clamp(st.value16 >> 16, 0, 64);
    ++st.tick;
}

// Adds the instrument's own vibrato on top of what the effects left in periodDelta, so it has to
// run after them, and periodDelta must be zeroed beforehand on each tick or the offsets would pile
// up.
void CodecXM::autoVibrato(MusicVirtualChannel& voice, const MusicInstrument& ins)
{
    const int q = voice.autoVibratoPosition & 255;
    int w = 0;
    switch (ins.vibratoType) {
    case 0: w = s_fineSineTable[q]; break;
    case 1: w = q < 128 ? 64 : -64; break;
    // Falls from 0 to -64 over the first half of the cycle, jumps to 64 and falls back to 0. The
    // next case is its mirror; its 384 keeps the operand of % positive for q up to 255.
    case 2: w = (128 - ((q + 128) % 256)) >> 1; break;
    case 3: w = (128 - ((384 - q) % 256)) >> 1; break;
    default: break;
    }
    int delta = w * ins.vibratoDepth;
    // Fades the vibrato in: with a sweep of 64 and the counter at 16, a quarter of the depth
    // applies. A sweep of 0 means full depth at once and must not reach the division.
    if (ins.vibratoSweep)
        delta = delta * voice.autoVibratoSweep / ins.vibratoSweep;
    voice.periodDelta += delta >> 6;
    voice.autoVibratoSweep = std::min(voice.autoVibratoSweep + 1, ins.vibratoSweep);
    voice.autoVibratoPosition = (q + ins.vibratoRate) % 256;
    voice.flags |= MUSIC_FREQ;
}

// Puts the offset in periodDelta and leaves the period alone, so the pitch returns when the effect
// ends. A wave value of 128 at depth 8 gives 4 * (1024 >> 7) = 32 units; the sign of the position
// picks the half of the cycle.
void CodecXM::vibrato(MusicChannel& c, MusicVirtualChannel& voice, bool advance)
{
    const int delta = 4 * ((c.vibratoDepth * waveValue(c.waveControl & 3, c.vibratoPosition)) >> 7);
    voice.periodDelta = c.vibratoPosition >= 0 ? -delta : delta;
    // The row itself shows the current position without moving it; the ticks after it use the
    // position first and then advance it.
    if (advance) {
        c.vibratoPosition = advancePosition(c.vibratoPosition, c.vibratoSpeed);
    }
    voice.flags |= MUSIC_FREQ;
}

void CodecXM::volumeSlide(MusicChannel& c, MusicVirtualChannel& voice)
{
    const int m = c.volumeSlideMemory;
    // The upper digit wins when both are set: 0x35 slides up by 3 and ignores the 5.
    voice.volume = m >= 16 ? std::min(64, voice.volume + (m >> 4)) : std::max(0, voice.volume - (m & 15));
    voice.flags |= MUSIC_VOLUME;
}

// Runs on a row and again when a delayed note starts. The order matters: the sample's defaults
// come first so that the volume column can override them, and keyOff is settled before the
// envelopes and the fade-out read it.
void CodecXM::instrumentStep(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note, bool newInstrument)
{
    const MusicInstrument& ins = instrumentOf(c);
    if (newInstrument) {
        const MusicSample* s = sampleOf(c);
        voice.volume = s->defaultVolume;
        voice.pan = s->pan;
        // 64 and 32 are the neutral volume and pan values, and they stay in force when the
        // instrument has no envelope of that kind.
        voice.envVolume = MusicEnvelopeState {0, 0, 64, false, 64 << 16, 0};
        voice.envPan = MusicEnvelopeState {0, 0, 32, false, 32 << 16, 0};
        voice.fadeoutVolume = 65536;
        voice.keyOff = false;
        voice.autoVibratoPosition = voice.autoVibratoSweep = 0;
        // waveControl holds the vibrato shape in its low digit and the tremolo shape in its high
        // one. A digit of 4 or more asks for the position to carry on across notes, hence the
        // tests for 0x0C and for 64.
        if (!(c.waveControl & 0x0C))
            c.vibratoPosition = 0;
        if (c.waveControl < 64)
            c.tremoloPosition = 0;
        c.tremorCount = 0;
        voice.flags |= MUSIC_VOLUME | MUSIC_PAN;
    }
    if (note.volume)
        volumeColumn(c, voice, note.volume, true);
    if (note.note == 255 || note.effect == FX_K)
        voice.keyOff = true;
    // With a volume envelope, key-off only releases the sustain point and starts the fade-out.
    // Without one, the zero envelope value silences the note at once through the product in
    // volumeOf.
    if (ins.volume.type & 1) {
        if (!voice.envVolume.stopped)
            processEnvelope(voice.envVolume, ins.volume, voice.keyOff);
        voice.flags |= MUSIC_VOLUME;
    } else if (voice.keyOff)
        voice.envVolume.value = 0;
    if ((ins.pan.type & 1) && !voice.envPan.stopped) {
        processEnvelope(voice.envPan, ins.pan, voice.keyOff);
        voice.flags |= MUSIC_PAN;
    }
    if (voice.keyOff) {
        // Counts down from 65536 once per tick, the row included: a fadeout of 512 takes 128 steps
        // to reach silence.
        voice.fadeoutVolume = std::max(0, voice.fadeoutVolume - ins.fadeout);
        voice.flags |= MUSIC_VOLUME;
    }
}

// The high digit of v is the command and x its operand. row is true on the row itself and false on
// later ticks, so cases that test it act once a row or only between rows.
void CodecXM::volumeColumn(MusicChannel& c, MusicVirtualChannel& voice, int v, bool row)
{
    const int x = v & 15;
    switch (v >> 4) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        // 0x10 to 0x50 stand for volumes 0 to 64: 0x35 is 53 - 16 = 37. Values 0x51 to 0x5F are
        // ignored.
        if (row && v <= 0x50) {
            voice.volume = v - 16;
            voice.flags |= MUSIC_VOLUME;
        }
        break;
    case 6:
        voice.volume = std::max(0, voice.volume - x);
        voice.flags |= MUSIC_VOLUME;
        break;
    case 7:
        voice.volume = std::min(64, voice.volume + x);
        voice.flags |= MUSIC_VOLUME;
        break;
    case 8:
        if (row) {
            voice.volume = std::max(0, voice.volume - x);
            voice.flags |= MUSIC_VOLUME;
        }
        break;
    case 9:
        if (row) {
            voice.volume = std::min(64, voice.volume + x);
            voice.flags |= MUSIC_VOLUME;
        }
        break;
    case 0xA:
        if (row)
            c.vibratoSpeed = x;
        break;
    case 0xB:
        if (!row) {
            c.vibratoDepth = x;
            vibrato(c, voice, true);
        }
        break;
    case 0xC:
        if (row) {
            voice.pan = 16 * x;
            voice.flags |= MUSIC_PAN;
        }
        break;
    case 0xD:
        voice.pan = std::max(0, voice.pan - x);
        voice.flags |= MUSIC_PAN;
        break;
    case 0xE:
        voice.pan = std::min(255, voice.pan + x);
        voice.flags |= MUSIC_PAN;
        break;
    case 0xF:
        // The row sets up the slide and the ticks carry it out. x = 3 stores a speed of 48, which
        // moves 192 units a tick, while x = 0 keeps the earlier speed. notePeriod already belongs
        // to this row's note, as updateRow sets it before instrumentStep.
        if (row) {
            if (x)
                c.portaSpeed = 16 * x;
            c.portaTarget = c.notePeriod;
        } else
            tonePortaStep(c, voice, 4 * c.portaSpeed);
        break;
    default: break;
    }
}

// The effects may have given the channel a voice after the caller chose its own, so c.voice is
// preferred. When not audible, the vibrato position still advances but no voice is updated.
void CodecXM::finishVoice(MusicChannel& c, MusicVirtualChannel& voice, bool audible)
{
    autoVibrato(voice, instrumentOf(c));
    if (audible)
        updateVoice(c, c.voice ? *c.voice : voice);
}

// Handles the first tick of a row. Nothing happens to the channels when enterRow finds no row to
// play.
void CodecXM::updateRow(bool audible)
{
    mRowJump = -1;
    if (!enterRow())
        return;
    const MusicNote* row = rowNotes();
    for (int ch = 0; ch < mNumChannels; ++ch) {
        MusicChannel& c = mChannels[ch];
        XMChannel& xc = mXM[ch];
        const MusicNote& note = row[ch];
        const int n = note.note;
        MusicVirtualChannel* voice = c.voice ? c.voice : &mDummyVoice;
        // A slide needs a sounding voice; on a silent channel the note starts normally. While
        // sliding, instrument and note memory stay put, so sampleOf keeps answering the sounding
        // sample.
        const bool porta = (note.effect == 3 || note.effect == 5 || (note.volume >> 4) == 0xF) && c.voice;
        if (!porta) {
            if (note.instrument)
                c.lastInstrument = note.instrument - 1;
            if (n >= 1 && n <= 96)
                c.lastNote = n - 1;
        }
        MusicSample* sample = sampleOf(c);
        if (!porta)
            voice->sample = sample;
        // Taken before the row changes anything, because a note delay has to bring these values
        // back until its tick comes.
        c.volumeBeforeRow = voice->volume;
        c.periodBeforeRow = voice->period;
        xc.panBeforeRow = voice->pan;
        // When a tremolo ends, its last offset becomes part of the volume: 40 with an offset of
        // -10 goes on as 30. This must come before volumeDelta is cleared.
        if (c.lastEffect == 7 && note.effect != 7)
            voice->volume += voice->volumeDelta;
        c.lastEffect = note.effect;
        voice->volumeDelta = 0;
        voice->flags = 0;
        if (n >= 1 && n <= 96) {
            // A channel that already has a voice reuses it. If none can be had, the row goes on
            // with the dummy voice. The fade-out is set here because a note without an instrument
            // number skips the reset in instrumentStep.
            if (voice == &mDummyVoice)
                if (MusicVirtualChannel* got = allocVirtualChannel(c)) {
                    voice = got;
                    voice->sample = sample;
                    voice->fadeoutVolume = 65536;
                }
            const MusicSample* s = porta ? sampleOf(c) : sample;
            xc.realNote = (n + s->relativeNote - 1) & 255;
            c.notePeriod = periodOfNote(xc.realNote, s->finetune);
            c.sample = sample;
            // In a slide only notePeriod changes and becomes the target; the sounding period is
            // moved towards it on the ticks.
            if (!porta)
                voice->period = c.notePeriod;
            // A slide goes on with the sounding note; a silent channel starts it.
            voice->flags = porta ? 0 : MUSIC_TRIGGER;
        }
        voice->periodDelta = 0;
        voice->flags |= MUSIC_FREQ | MUSIC_VOLUME;
        // The effect runs after the instrument step, so a set-volume effect overrides both the
        // sample's default and the volume column.
        instrumentStep(c, *voice, note, note.instrument != 0);
        rowEffect(ch, *voice, note);
        finishVoice(c, *voice, audible);
    }
}

// Does what happens once a row: storing parameters for tickEffect, fine slides and song control.
// For most slides a zero parameter keeps the stored one.
void CodecXM::rowEffect(int ch, MusicVirtualChannel& voice, const MusicNote& note)
{
    MusicChannel& c = mChannels[ch];
    XMChannel& xc = mXM[ch];
    const int p = note.parameter, x = p >> 4, y = p & 15;
    switch (note.effect) {
    case 0x1:
        if (p)
            c.portaUpMemory = p;
        break;
    case 0x2:
        if (p)
            c.portaDownMemory = p;
        break;
    case 0x3:
        if (p)
            c.portaSpeed = p;
        c.portaTarget = c.notePeriod;
        voice.flags &= ~MUSIC_FREQ;
        break;
    case 0x4:
        if (x)
            c.vibratoSpeed = x;
        if (y)
            c.vibratoDepth = y;
        vibrato(c, voice, false);
        break;
    case 0x5:
        if (p)
            c.volumeSlideMemory = p;
        c.portaTarget = c.notePeriod;
        voice.flags &= ~MUSIC_FREQ;
        break;
    case 0x6:
        if (p)
            c.volumeSlideMemory = p;
        vibrato(c, voice, false);
        break;
    case 0x7:
        if (x)
            c.tremoloSpeed = x;
        if (y)
            c.tremoloDepth = y;
        break;
    case 0x8:
        voice.pan = p;
        voice.flags |= MUSIC_PAN;
        break;
    case 0x9: {
        if (p)
            c.sampleOffsetMemory = p;
        const MusicSample* s = voice.sample ? voice.sample : &s_dummySample;
        const unsigned int offset = 256u * static_cast<unsigned int>(c.sampleOffsetMemory);
        // A parameter of 0x10 starts at 4096. At or past the end of the loop there is nothing to
        // play, so the trigger is withdrawn and the voice stopped.
        if (offset < s->loopStart + s->loopLength)
            voice.sampleOffset = offset;
        else {
            voice.flags &= ~MUSIC_TRIGGER;
            voice.flags |= MUSIC_STOP;
        }
        break;
    }
    case 0xA:
        if (p)
            c.volumeSlideMemory = p;
        break;
    case 0xB:
        positionJump(p);
        if (p >= mNumOrders)
            mFinished = true;
        break;
    case 0xC:
        voice.volume = std::min(64, p);
        voice.flags |= MUSIC_VOLUME;
        break;
    // The parameter is read as two decimal digits: 0x25 means row 25, not 37.
    case 0xD: patternBreak(10 * x + y); break;
    case 0xE:
        switch (x) {
        case 0x1:
            if (y)
                xc.finePortaUp = y;
            // Moves once per row by 4 units a step, a sixteenth of a semitone with linear
            // frequencies. The lower limit keeps the period above zero.
            voice.period = std::max(1, voice.period - 4 * xc.finePortaUp);
            break;
        case 0x2:
            if (y)
                xc.finePortaDown = y;
            voice.period += 4 * xc.finePortaDown;
            break;
        case 0x4: c.waveControl = (c.waveControl & 0xF0) | y; break;
        case 0x5:
            // The value is stored in the sample and so lasts for later notes on other channels
            // too; the shared dummy must not be altered.
            if (MusicSample* s = sampleOf(c); s != &s_dummySample)
                s->finetune = y;
            break;
        case 0x6: patternLoop(c, y); break;
        case 0x7: c.waveControl = (c.waveControl & 0x0F) | y << 4; break;
        case 0x8:
            voice.pan = 16 * y;
            voice.flags |= MUSIC_PAN;
            break;
        case 0xA:
        case 0xB:
            if (y)
                xc.fineVolume = y;
            voice.volume =
                x == 0xA ? std::min(64, voice.volume + xc.fineVolume) : std::max(0, voice.volume - xc.fineVolume);
            voice.flags |= MUSIC_VOLUME;
            break;
        case 0xD:
            // Hides the row until the delay is over: the old volume, period and pan return and the
            // trigger is dropped. tickEffect starts the note from notePeriod, which is kept.
            voice.volume = c.volumeBeforeRow;
            voice.period = c.periodBeforeRow;
            voice.pan = xc.panBeforeRow;
            voice.flags &= ~(MUSIC_FREQ | MUSIC_VOLUME | MUSIC_PAN | MUSIC_TRIGGER);
            break;
        // Counted in ticks, so it depends on the speed in force at this point: y = 2 at speed 6
        // gives 12.
        case 0xE: mPatternDelay = y * mSpeed; break;
        default: break;
        }
        break;
    case 0xF:
        // One effect serves two settings: 0x1F sets a speed of 31 ticks a row, 0x20 a tempo of 32
        // BPM.
        if (p >= 32)
            setBPM(p);
        else if (p)
            mSpeed = p;
        else
            mSpeed = 0;
        break;
    case FX_G:
        mGlobalVolume = std::min(p, 64);
        voice.flags |= MUSIC_VOLUME;
        break;
    case FX_H:
        if (p)
            mGlobalSlideMemory = p;
        break;
    case FX_L: envelopePosition(voice, instrumentOf(c), p); break;
    case FX_P:
        if (p)
            c.panSlideMemory = p;
        break;
    case FX_R:
        if (p) {
            c.retrigVolume = x;
            c.retrigInterval = y;
        }
        break;
    case FX_T:
        if (p) {
            c.tremorOn = x + 1;
            c.tremorOff = y + 1;
        }
        // The counter runs on across rows and ticks. 0x21 means 3 ticks on and 2 off: counts 0 to
        // 2 sound, 3 and 4 are silent. The offset cancels the volume in volumeOf without losing
        // it.
        if (c.tremorCount >= c.tremorOn)
            voice.volumeDelta = -voice.volume;
        if (++c.tremorCount >= c.tremorOn + c.tremorOff)
            c.tremorCount = 0;
        voice.flags |= MUSIC_VOLUME;
        break;
    case FX_X:
        if (x == 1) {
            if (y)
                xc.extraFineUp = y;
            voice.period = std::max(1, voice.period - xc.extraFineUp);
        } else if (x == 2) {
            if (y)
                xc.extraFineDown = y;
            voice.period += xc.extraFineDown;
        }
        break;
    default: break;
    }
}

// Moves the volume envelope to a given tick and leaves the state as processEnvelope would need it
// to go on. For points (0, 0), (10, 40) and (20, 20), tick 5 gives the value 20, a slope of 4 and
// point 1 as the next.
void CodecXM::envelopePosition(MusicVirtualChannel& voice, const MusicInstrument& ins, int tick)
{
    const MusicEnvelope& env = ins.volume;
    if (!(env.type & 1))
        return;
    MusicEnvelopeState& st = voice.envVolume;
    int s = 0;
    while (s + 1 < env.numPoints && env.ticks[s + 1] < tick)
        ++s;
    // No segment reaches this tick, so the envelope holds its last value and counts as finished.
    if (s + 1 >= env.numPoints) {
        st.point = env.numPoints - 1;
        st.value = env.values[st.point];
        st.stopped = true;
        return;
    }
    const int span = env.ticks[s + 1] - env.ticks[s];
    st.delta = span ? ((env.values[s + 1] - env.values[s]) << 16) / span : 0;
    st.tick = tick;
    st.point = s + 1;
    st.value16 = (env.values[s] << 16) + st.delta * (tick - env.ticks[s]);
    st.value = std::clamp(st.value16 >> 16, 0, 64);
    st.stopped = false;
}

void CodecXM::updateTick()
{
    const MusicNote* row = rowNotes();
    for (int ch = 0; ch < mNumChannels; ++ch) {
        MusicChannel& c = mChannels[ch];
        MusicVirtualChannel* voice = c.voice ? c.voice : &mDummyVoice;
        const MusicInstrument& ins = instrumentOf(c);
        // Offsets and flags describe one tick only; an effect still running sets them again below.
        voice->volumeDelta = 0;
        voice->periodDelta = 0;
        voice->flags = 0;
        if ((ins.volume.type & 1) && !voice->envVolume.stopped) {
            processEnvelope(voice->envVolume, ins.volume, voice->keyOff);
            voice->flags |= MUSIC_VOLUME;
        }
        if ((ins.pan.type & 1) && !voice->envPan.stopped) {
            processEnvelope(voice->envPan, ins.pan, voice->keyOff);
            voice->flags |= MUSIC_PAN;
        }
        if (voice->keyOff) {
            voice->fadeoutVolume = std::max(0, voice->fadeoutVolume - ins.fadeout);
            voice->flags |= MUSIC_VOLUME;
        }
        if (row[ch].volume)
            volumeColumn(c, *voice, row[ch].volume, false);
        tickEffect(ch, *voice, row[ch]);
        // A delayed note may have taken a voice during tickEffect, so the pointer is read again,
        // or the new note would not be the one updated.
        MusicVirtualChannel* now = c.voice ? c.voice : voice;
        finishVoice(c, *now, true);
    }
}

void CodecXM::tickEffect(int ch, MusicVirtualChannel& voice, const MusicNote& note)
{
    MusicChannel& c = mChannels[ch];
    XMChannel& xc = mXM[ch];
    const int p = note.parameter, x = p >> 4, y = p & 15;
    switch (note.effect) {
    case 0x0:
        if (p) {
            // Cycles through the base note, x and y semitones up: 0x47 gives 0, 4 and 7. Table
            // periods are not proportional to semitones, so without linear frequencies the offset
            // is the difference of two looked-up periods.
            const int k = mTick % 3 == 0 ? 0 : mTick % 3 == 1 ? x : y;
            const int finetune = c.sample ? c.sample->finetune : 0;
            voice.periodDelta = mLinearFrequency
                ? -64 * k
                : periodOfNote(xc.realNote + k, finetune) - periodOfNote(xc.realNote, finetune);
            voice.flags |= MUSIC_FREQ;
        }
        break;
    case 0x1:
        voice.period = std::max(56, voice.period - 4 * c.portaUpMemory);
        voice.flags |= MUSIC_FREQ;
        break;
    case 0x2:
        voice.period = std::min(1 << 20, voice.period + 4 * c.portaDownMemory);
        voice.flags |= MUSIC_FREQ;
        break;
    case 0x3: tonePortaStep(c, voice, 4 * c.portaSpeed); break;
    case 0x4: vibrato(c, voice, true); break;
    case 0x5:
        tonePortaStep(c, voice, 4 * c.portaSpeed);
        volumeSlide(c, voice);
        break;
    case 0x6:
        vibrato(c, voice, true);
        volumeSlide(c, voice);
        break;
    case 0x7: tremoloStep(c, voice); break;
    case 0xA: volumeSlide(c, voice); break;
    case 0xE:
        // y is tested first because an interval of 0 would divide by zero.
        if (x == 0x9 && y && mTick % y == 0)
            voice.flags |= MUSIC_TRIGGER | MUSIC_VOLUME | MUSIC_FREQ;
        else if (x == 0xC && mTick == y) {
            // A cut only sets the volume to 0; the voice keeps running, so a later volume command
            // can make it heard again.
            voice.volume = 0;
            voice.flags |= MUSIC_VOLUME;
        } else if (x == 0xD) {
            // On other ticks the flags are withdrawn, including those the envelopes have just set.
            // On tick y the note starts, and instrumentStep runs again to bring back the defaults
            // and volume column that the row had undone.
            if (mTick != y) {
                voice.flags &= ~(MUSIC_VOLUME | MUSIC_FREQ | MUSIC_PAN | MUSIC_TRIGGER);
                break;
            }
            MusicVirtualChannel* v = &voice;
            if (v == &mDummyVoice)
                if (MusicVirtualChannel* got = allocVirtualChannel(c)) {
                    v = got;
                    v->sample = sampleOf(c);
                    v->fadeoutVolume = 65536;
                }
            v->period = c.notePeriod;
            v->flags |= MUSIC_FREQ | MUSIC_TRIGGER;
            instrumentStep(c, *v, note, note.instrument != 0);
        }
        break;
    case FX_H: {
        const int m = mGlobalSlideMemory;
        // The global volume belongs to the song, so the slide is applied once for each channel
        // that carries this effect.
        mGlobalVolume = m >= 16 ? std::min(64, mGlobalVolume + (m >> 4)) : std::max(0, mGlobalVolume - (m & 15));
        voice.flags |= MUSIC_VOLUME;
        break;
    }
    case FX_P: {
        const int m = c.panSlideMemory;
        voice.pan = m < 16 ? std::max(0, voice.pan - m) : std::min(255, voice.pan + (m >> 4));
        voice.flags |= MUSIC_PAN;
        break;
    }
    case FX_R:
        if (c.retrigInterval && mTick % c.retrigInterval == 0) {
            // The stored x chooses how the volume changes at each retrigger, and the clamp holds
            // the result to the 0 to 64 range used for volumes.
            voice.volume = std::clamp(retriggerVolume(voice.volume, c.retrigVolume, false), 0, 64);
            voice.flags |= MUSIC_VOLUME | MUSIC_TRIGGER;
        }
        break;
    case FX_T:
        if (c.tremorCount >= c.tremorOn)
            voice.volumeDelta = -voice.volume;
        if (++c.tremorCount >= c.tremorOn + c.tremorOff)
            c.tremorCount = 0;
        voice.flags |= MUSIC_VOLUME;
        break;
    default: break;
    }
}

}  // namespace AUD
