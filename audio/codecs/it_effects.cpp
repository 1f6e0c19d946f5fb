/*
 * Applies the effect column and volume column of a pattern row to a song channel and its current
 * voice. The row tick (mTick 0) mostly loads parameters into the channel's memory, where zero
 * keeps the old value, and later ticks apply them through the shared helpers. Results go into the
 * voice's period and pan or into the ITChannel fields, and MUSIC_ flags on the voice mark what
 * changed. Song-wide commands write the tempo, global volume and next-row members instead. Several
 * commands share one memory, so the order of calls within a tick matters.
 */
#include "audio/codecs/it_codec.h"

#include <algorithm>

namespace AUD {

namespace {
enum {
    CMD_A = 1,
    CMD_B,
    CMD_C,
    CMD_D,
    CMD_E,
    CMD_F,
    CMD_G,
    CMD_H,
    CMD_I,
    CMD_J,
    CMD_K,
    CMD_L,
    CMD_M,
    CMD_N,
    CMD_O,
    CMD_P,
    CMD_Q,
    CMD_R,
    CMD_S,
    CMD_T,
    CMD_U,
    CMD_V,
    CMD_W,
    CMD_X,
    CMD_Y
};
// Equal to CMD_U, just as the 8 stored for plain vibrato equals CMD_H; vibrato() tests for this
// value alone.
const int KIND_FINE = 21;

// Fine slide at the row tick (xF / Fx), plain slide on the later ticks (x0 / 0x).
int slide(int value, int memory, bool rowTick, int low, int high)
{
    // With memory 0x3F the row tick adds 3 and with 0xF3 it subtracts 3; on later ticks 0x30 adds
    // 3 and 0x03 subtracts 3. A value such as 0x35 matches no form and leaves the volume as it is.
    const int hi = memory >> 4, lo = memory & 15;
    if (rowTick) {
        if (lo == 0xF)
            value += hi;
        else if (hi == 0xF)
            value -= lo;
    } else if (lo == 0)
        value += hi;
    else if (hi == 0)
        value -= lo;
    return std::clamp(value, low, high);
}
}  // namespace

// Stores a non-zero parameter for volumeSlideTick(), which takes none and works from this memory,
// so the row tick has to come first.
void CodecIT::volumeSlideRow(int ch, int p)
{
    ITChannel& ic = mIT[ch];
    if (p)
        ic.volumeSlide = p;
    ic.noteVolume = slide(ic.noteVolume, ic.volumeSlide, true, 0, 64);
    current(ch).flags |= MUSIC_VOLUME;
}

void CodecIT::volumeSlideTick(int ch)
{
    ITChannel& ic = mIT[ch];
    ic.noteVolume = slide(ic.noteVolume, ic.volumeSlide, false, 0, 64);
    current(ch).flags |= MUSIC_VOLUME;
}

void CodecIT::tonePortamento(int ch)
{
    ITChannel& ic = mIT[ch];
    MusicVirtualChannel& v = current(ch);
    if (ic.targetReached)
        return;
    // With 0x20 set in mFlags, tone portamento has a speed of its own; otherwise it shares the
    // memory of the E and F slides.
    const int speed = (mFlags & 0x20) ? ic.portaG : ic.portaEF;
    // A step that would pass the target lands on it: from 1000 towards 1010 at speed 3 the step is
    // 12, and 1012 becomes 1010. After that targetReached turns further calls into no-ops.
    if (v.period < ic.portaTarget) {
        v.period += 4 * speed;
        if (v.period >= ic.portaTarget) {
            v.period = ic.portaTarget;
            ic.targetReached = true;
        }
    } else if (v.period > ic.portaTarget) {
        v.period -= 4 * speed;
        if (v.period <= ic.portaTarget) {
            v.period = ic.portaTarget;
            ic.targetReached = true;
        }
    }
    v.flags |= MUSIC_FREQ;
}

void CodecIT::vibrato(int ch)
{
    ITChannel& ic = mIT[ch];
    MusicVirtualChannel& v = current(ch);
    const bool old = (mFlags & 0x10) != 0;
    const int w = waveValue(ic.vibratoWave, ic.vibratoPosition);
    // The fine kind swings about half as far: with depth 4 and w = 200 it gives 800 >> 7 = 6, the
    // plain kind 800 >> 6 = 12. The 0x10 flag doubles either, to 12 and 24. The result is added to
    // periodDelta, so it combines with other changes of the same tick.
    if (ic.vibratoKind == KIND_FINE) {
        const int d = old ? ((ic.vibratoDepth * w) >> 6) & 0x3FE : (ic.vibratoDepth * w) >> 7;
        v.periodDelta += ic.vibratoPosition >= 0 ? d : -d;
        ic.vibratoPosition = advancePosition(ic.vibratoPosition, ic.vibratoSpeed);
    } else {
        // The position moves before the sign is taken, unlike the fine kind, while w still comes
        // from the old position. Swapping these steps changes the wave at its zero crossings.
        ic.vibratoPosition = advancePosition(ic.vibratoPosition, ic.vibratoSpeed);
        int d = ((ic.vibratoDepth * w) >> 6) & 0x3FE;
        if (old)
            d *= 2;
        v.periodDelta += ic.vibratoPosition >= 0 ? -d : d;
    }
    v.flags |= MUSIC_FREQ;
}

void CodecIT::tremolo(int ch)
{
    ITChannel& ic = mIT[ch];
    const int wave = ic.tremoloWave & 3;
    const int w = wave == 3 ? s_sineTable[ic.tremoloPosition & 31] : waveValue(wave, ic.tremoloPosition);
    int d = (ic.tremoloDepth * w) >> 6;
    // The sign of the position selects the louder or quieter half of the wave. The limits keep
    // noteVolume + volumeDelta within 0..64: at volume 60, a swing of 10 is cut to 4.
    if (ic.tremoloPosition >= 0)
        ic.volumeDelta = std::min(d, 64 - ic.noteVolume);
    else {
        d = std::min(d, ic.noteVolume);
        ic.volumeDelta = -d;
    }
    ic.tremoloPosition = advancePosition(ic.tremoloPosition, ic.tremoloSpeed);
    current(ch).flags |= MUSIC_VOLUME;
}

void CodecIT::panbrello(int ch)
{
    ITChannel& ic = mIT[ch];
    MusicVirtualChannel& v = current(ch);
    const int q = ic.panbrelloPosition & 255;
    int w = 0;
    switch (ic.panbrelloWave & 3) {
    // A falling ramp from 64 at q = 0 to -64 at q = 255.
    case 1: w = (128 - q) >> 1; break;
    case 2: w = q > 127 ? -64 : 64; break;
    default: w = s_fineSineTable[q]; break;
    }
    // Depth 4 at the peak of 64 gives 256 >> 5 = 8, cut where pan + delta would exceed 64.
    v.panDelta = std::min((ic.panbrelloDepth * w) >> 5, 64 - v.pan);
    ic.panbrelloPosition = q + ic.panbrelloSpeed;
    if (ic.panbrelloPosition > 255)
        ic.panbrelloPosition -= 256;
    v.flags |= MUSIC_PAN;
}

void CodecIT::retrigger(int ch)
{
    ITChannel& ic = mIT[ch];
    MusicVirtualChannel& v = current(ch);
    // The first call just arms the counter. With interval 3 the note restarts on the fourth call,
    // when the count is 3, and then on every third call.
    if (ic.retrigCount == 0) {
        ic.retrigCount = 1;
        return;
    }
    // This test must stay ahead of the modulo below, which would divide by an interval of zero.
    if (v.background || ic.retrigInterval == 0)
        return;
    if (ic.retrigCount % ic.retrigInterval != 0) {
        ++ic.retrigCount;
        return;
    }
    // Code 0 restarts the note at its present volume.
    if (ic.retrigCode) {
        ic.noteVolume = std::clamp(retriggerVolume(ic.noteVolume, ic.retrigCode, false), 0, 64);
        v.flags |= MUSIC_VOLUME;
    }
    v.flags |= MUSIC_PAN | MUSIC_TRIGGER;
    ++ic.retrigCount;
}

// Where a pattern break goes. An order list may hold several songs, each
// ended by 255: without a restart order, breaking out of a song's last
// order starts that song again instead of falling into the first one.
int CodecIT::breakOrder() const
{
    // A non-negative mRowJump takes precedence and also bypasses the search for the song's start.
    int order = mRowJump >= 0 ? mRowJump : mOrder + 1;
    if (mRowJump < 0 && mRestartOrder == 0 && mOrder + 1 < static_cast<int>(sizeof mOrders) &&
        mOrders[mOrder + 1] == 255) {
        order = 0;
        // With orders 5, 6, 255, 7, 8, 255 and mOrder 4, the scan stops at index 2 and returns to
        // order 3. If no earlier 255 exists, the song starts at 0.
        for (int o = mOrder; o >= 0; --o)
            if (mOrders[o] == 255) {
                order = o + 1;
                break;
            }
    }
    return order < mNumOrders ? order : 0;
}

void CodecIT::effect(int ch, const MusicNote& note, bool)
{
    ITChannel& ic = mIT[ch];
    MusicChannel& c = mChannels[ch];
    MusicVirtualChannel& v = current(ch);
    const bool t0 = mTick == 0;
    const bool old = (mFlags & 0x10) != 0;
    int p = note.parameter;
    const int hi = p >> 4, lo = p & 15;
    switch (note.effect) {
    case CMD_A:
        if (t0 && p)
            mSpeed = p;
        break;
    case CMD_B:
        if (t0)
            positionJump(p);
        break;
    case CMD_C:
        if (t0) {
            // A row beyond the length of the current order's pattern becomes row 0.
            mNextRow = p >= rowsOfOrder(mOrder) ? 0 : p;
            mNextOrder = breakOrder();
        }
        break;
    case CMD_D: t0 ? volumeSlideRow(ch, p) : volumeSlideTick(ch); break;
    case CMD_E:
    case CMD_F: {
        const int sign = note.effect == CMD_E ? 1 : -1;
        // E raises the period and F lowers it. 0xF3 moves it by 12 and 0xE3 by 3, once on the row
        // tick; a plain 0x03 moves it by 12 on each later tick.
        if (t0) {
            if (p)
                ic.portaEF = p;
            if ((ic.portaEF & 0xF0) == 0xF0)
                v.period += sign * 4 * (ic.portaEF & 15);
            else if ((ic.portaEF & 0xF0) == 0xE0)
                v.period += sign * (ic.portaEF & 15);
        } else if (ic.portaEF < 0xE0)
            v.period += sign * 4 * ic.portaEF;
        // The period must stay positive, so a slide that reaches zero stops the voice and leaves
        // 1.
        if (v.period <= 0) {
            v.period = 1;
            v.flags |= MUSIC_STOP;
        } else
            v.flags |= MUSIC_FREQ;
        break;
    }
    case CMD_G:
        if (t0) {
            if (p)
                ((mFlags & 0x20) ? ic.portaG : ic.portaEF) = p;
            // The row tick just sets speed and target; movement starts on the next tick.
            ic.portaTarget = ic.notePeriod;
        } else
            tonePortamento(ch);
        break;
    case CMD_H:
    case CMD_U:
        if (t0) {
            // Each digit has its own memory, so a parameter of 0x03 changes the depth and keeps
            // the speed.
            if (hi)
                ic.vibratoSpeed = hi;
            if (lo)
                ic.vibratoDepth = lo;
            ic.vibratoKind = note.effect == CMD_U ? KIND_FINE : 8;
            if (!old)
                vibrato(ch);
        } else
            vibrato(ch);
        break;
    case CMD_I:
        if (t0 && p) {
            // For 0x21 this gives 3 ticks on and 2 off: counts 0 to 2 sound, 3 and 4 are silent,
            // then the count returns to 0. The row tick does not reset the count, so the pattern
            // runs on across rows.
            ic.tremorOn = hi + 1;
            ic.tremorOff = lo + 1;
        }
        if (ic.tremorCount >= ic.tremorOn)
            ic.volumeDelta = -ic.noteVolume;
        if (++ic.tremorCount >= ic.tremorOn + ic.tremorOff)
            ic.tremorCount = 0;
        v.flags |= MUSIC_VOLUME;
        break;
    case CMD_J: {
        if (t0 && p)
            ic.arpeggio = p;
        if (!ic.arpeggio)
            break;
        // For 0x47 the ticks cycle through offsets of 0, 4 and 7 semitones.
        const int k = mTick % 3;
        const int offset = k == 1 ? ic.arpeggio >> 4 : k == 2 ? ic.arpeggio & 15 : 0;
        // Linear periods have 64 units per semitone and fall as pitch rises, so 4 semitones
        // subtract 256. Otherwise the spacing depends on the note, and the difference of two
        // periods is used.
        if (mLinearFrequency)
            v.periodDelta -= 64 * offset;
        else
            v.periodDelta += periodOf(ic.note + offset, v.sample) - periodOf(ic.note, v.sample);
        v.flags |= MUSIC_FREQ;
        break;
    }
    case CMD_K:
        // The parameter belongs to the volume slide; vibrato runs on the speed and depth left by
        // earlier commands.
        if (t0) {
            volumeSlideRow(ch, p);
            if (!old)
                vibrato(ch);
        } else {
            vibrato(ch);
            volumeSlideTick(ch);
        }
        break;
    case CMD_L:
        // As with K, the parameter is the volume slide's, and the portamento speed comes from
        // memory.
        if (t0) {
            ic.portaTarget = ic.notePeriod;
            volumeSlideRow(ch, p);
        } else {
            tonePortamento(ch);
            volumeSlideTick(ch);
        }
        break;
    case CMD_M:
        if (t0)
            ic.channelVolume = std::min(p, 64);
        break;
    case CMD_N:
        if (t0 && p)
            ic.channelSlide = p;
        ic.channelVolume = slide(ic.channelVolume, ic.channelSlide, t0, 0, 64);
        break;
    case CMD_O:
        if (t0 && v.sample && v.sample != &s_dummySample) {
            if (p)
                ic.offsetMemory = p;
            else
                p = ic.offsetMemory;
            // The offset is limited to the last sample before the loop's end. With highOffset 1
            // and parameter 0x10 it is 65536 + 4096 = 69632.
            const unsigned int end = v.sample->loopStart + v.sample->loopLength;
            unsigned int offset =
                static_cast<unsigned int>(ic.highOffset) * 65536u + 256u * static_cast<unsigned int>(p);
            if (end && offset > end - 1)
                offset = end - 1;
            v.sampleOffset = offset;
        }
        break;
    case CMD_P:
        if (t0) {
            if (p)
                ic.panSlide = p;
            const int m = ic.panSlide;
            if ((m & 15) == 0xF)
                ic.pan += m >> 4;
            else if ((m >> 4) == 0xF)
                ic.pan -= m & 15;
        } else {
            const int m = ic.panSlide;
            if ((m & 15) == 0)
                ic.pan -= m >> 4;
            else if ((m >> 4) == 0)
                ic.pan += m & 15;
            v.flags |= MUSIC_PAN;
        }
        // Both branches may step past either end, so the clamp comes before the voice gets its
        // copy.
        ic.pan = std::clamp(ic.pan, 0, 64);
        v.pan = ic.pan;
        break;
    case CMD_Q:
        if (t0 && p) {
            ic.retrigCode = hi;
            ic.retrigInterval = lo;
        }
        // Runs on the row tick too, since the retrigger count carries on from row to row.
        retrigger(ch);
        break;
    case CMD_R:
        if (t0) {
            if (hi)
                ic.tremoloSpeed = hi;
            if (lo)
                ic.tremoloDepth = lo;
        }
        tremolo(ch);
        break;
    case CMD_S: sCommand(ch, p); break;
    case CMD_T:
        // From 0x20 up the parameter is the tempo itself, taken on the row tick. Below that it is
        // a step applied on each call: 0x05 lowers the tempo by 5, 0x15 raises it by 5.
        if (t0 && p >= 0x20)
            setBPM(p);
        else if (p < 0x20 && hi == 0)
            setBPM(mBPM - lo);
        else if (p < 0x20 && hi == 1)
            setBPM(mBPM + lo);
        break;
    case CMD_V:
        if (t0)
            mGlobalVolume = std::min(p, 128);
        break;
    case CMD_W:
        if (t0 && p)
            mGlobalSlide = p;
        // The memory is shared by the whole song, so a zero parameter repeats the last W of
        // whichever channel.
        mGlobalVolume = slide(mGlobalVolume, mGlobalSlide, t0, 0, 128);
        break;
    case CMD_X:
        // The pan range is 0..64: the parameter's top six bits.
        if (t0) {
            ic.pan = std::min(64, p >> 2);
            v.pan = ic.pan;
            v.flags |= MUSIC_PAN;
        }
        break;
    case CMD_Y:
        if (t0) {
            if (hi)
                ic.panbrelloSpeed = hi;
            if (lo)
                ic.panbrelloDepth = lo;
        }
        panbrello(ch);
        break;
    default: break;
    }
    (void)c;
}

void CodecIT::sCommand(int ch, int p)
{
    ITChannel& ic = mIT[ch];
    MusicVirtualChannel& v = current(ch);
    // Zero recalls the whole previous command, its sub-command digit as well as its value.
    if (p)
        ic.sMemory = p;
    else
        p = ic.sMemory;
    const int x = p & 15;
    const bool t0 = mTick == 0;
    switch (p >> 4) {
    case 0x3:
        if (t0)
            ic.vibratoWave = x & 3;
        break;
    case 0x4:
        if (t0)
            ic.tremoloWave = x & 3;
        break;
    case 0x5:
        if (t0)
            ic.panbrelloWave = x & 3;
        break;
    case 0x6:
        if (t0)
            mFineDelay = x;
        break;
    case 0x7:
        if (!t0 || !instrumentMode())
            break;
        // Values 0 to 2 act on the notes this channel has left sounding in background voices:
        // stop, key off or fade. 3 to 6 set the current voice's new-note action to 0 to 3, and 7
        // and 8 clear and set bit 0 of its envelope flags.
        if (x <= 2) {
            for (int i = 0; i < mNumVoices; ++i) {
                MusicVirtualChannel& b = mVoices[i];
                if (!b.inUse || b.owner != ch || !b.background)
                    continue;
                if (x == 0)
                    b.flags |= MUSIC_STOP;
                else if (x == 1)
                    keyOff(b);
                else
                    b.fading = true;
            }
        } else if (x <= 6)
            v.newNoteAction = x - 3;
        else if (x == 7)
            v.envelopeFlags &= ~1;
        else if (x == 8)
            v.envelopeFlags |= 1;
        break;
    case 0x8:
        if (t0) {
            ic.pan = 4 * x;
            v.pan = ic.pan;
            v.flags |= MUSIC_PAN;
        }
        break;
    case 0x9:
        if (t0 && !v.background && (x == 0xE || x == 0xF)) {
            v.reverse = x == 0xF;
            v.flags |= MUSIC_FREQ;
        }
        break;
    case 0xA:
        // Makes no sound change itself; a later O command adds it as multiples of 65536 samples.
        if (t0)
            ic.highOffset = x;
        break;
    case 0xB:
        if (t0)
            patternLoop(mChannels[ch], x);
        break;
    case 0xC:
        // A value of 0 cuts at tick 1, as the row tick is excluded.
        if (!t0 && mTick == std::max(1, x)) {
            ic.noteVolume = 0;
            v.flags |= MUSIC_STOP | MUSIC_VOLUME;
        }
        break;
    case 0xE:
        // At speed 6, a value of 2 gives a delay of 12.
        if (t0)
            mRowDelay = mSpeed * x;
        break;
    default: break;
    }
}

void CodecIT::volumeColumn(int ch, const MusicNote& note, bool triggering)
{
    ITChannel& ic = mIT[ch];
    MusicVirtualChannel& v = current(ch);
    // The stored byte is the column value plus one, so this needs note.volume to be at least 1.
    // The ranges below split r by command, and 125 to 127 do nothing.
    const int r = note.volume - 1;
    const bool t0 = mTick == 0;
    if (r <= 64) {
        if (triggering) {
            ic.noteVolume = r;
            v.flags |= MUSIC_VOLUME;
        }
    } else if (r <= 84) {
        if (!triggering)
            return;
        // A single step per note row: r = 68 adds 3 and r = 78 subtracts 3. Zero repeats
        // columnSlide, which the continuous slides below share.
        int a = r <= 74 ? r - 65 : r - 75;
        if (a == 0)
            a = ic.columnSlide;
        else
            ic.columnSlide = a;
        ic.noteVolume = std::clamp(ic.noteVolume + (r <= 74 ? a : -a), 0, 64);
        v.flags |= MUSIC_VOLUME;
    } else if (r <= 104) {
        const int base = r <= 94 ? 85 : 95;
        if (r != base)
            ic.columnSlide = r - base;
        // Continuous slides skip the triggering call: r = 97 stores 2 and then takes 2 off on each
        // other call.
        if (!triggering) {
            ic.noteVolume = std::clamp(ic.noteVolume + (base == 85 ? ic.columnSlide : -ic.columnSlide), 0, 64);
            v.flags |= MUSIC_VOLUME;
        }
    } else if (r <= 124) {
        const bool down = r <= 114;
        int a = down ? r - 105 : r - 115;
        if (a == 0)
            a = ic.portaEF;
        else
            ic.portaEF = a;
        // For r = 107 the period grows by 32, and for r = 117 it shrinks by 32.
        v.period += down ? 16 * a : -16 * a;
        if (v.period <= 0) {
            v.period = 1;
            v.flags |= MUSIC_STOP;
        } else
            v.flags |= MUSIC_FREQ;
    } else if (r >= 128 && r <= 192) {
        if (triggering) {
            ic.pan = r - 128;
            v.pan = ic.pan;
            v.flags |= MUSIC_PAN;
        }
    } else if (r >= 193 && r <= 202) {
        if (t0) {
            // For r = 195 the stored speed is 32; 193 keeps the speed in memory.
            if (r != 193)
                ((mFlags & 0x20) ? ic.portaG : ic.portaEF) = 16 * (r - 193);
            ic.portaTarget = ic.notePeriod;
        } else
            tonePortamento(ch);
    } else if (r >= 203 && r <= 212) {
        if (t0) {
            // The column sets depth alone, leaving the speed to earlier H or U commands; 203 also
            // keeps the present kind.
            if (r != 203) {
                ic.vibratoDepth = r - 203;
                ic.vibratoKind = 8;
            }
            if (!(mFlags & 0x10))
                vibrato(ch);
        } else
            vibrato(ch);
    }
}

}  // namespace AUD
