/*
 * Supplies the arithmetic that tracker effects share: waveforms, note periods, one step of
 * vibrato, tremolo or tone portamento, and the row jumps. The step methods change a channel's
 * effect state and leave their result in the voice with a flag, which updateVoice later turns into
 * calls on the real channel. The jump methods only set mNextRow and mNextOrder, which update()
 * takes up when the next row begins.
 */
#include "audio/codecs/music_song.h"

#include <algorithm>

namespace AUD {

// Yields a magnitude of 0 to 255 for the two computed waves and the random one; the callers apply
// the sign of the position. The ramp gives 40 at position 5 and (255 + 40) & 255 = 39 at position
// -5.
int MusicSong::waveValue(int waveform, int position)
{
    switch (waveform & 3) {
    case 1: return position >= 0 ? (8 * position) & 255 : (255 - 8 * position) & 255;
    case 2: return 255;
    case 3: return random();
    default: return s_sineTable[position & 31];
    }
}

int MusicSong::advancePosition(int position, int speed)
{
    // Positions wrap from 31 to -32, so 30 with speed 5 becomes 35 and then -29, the negative half
    // of the wave.
    position = static_cast<int8_t>(position + speed);
    while (position >= 32)
        position -= 64;
    return position;
}

// The result is not clamped: volume 64 with code 15 gives 128, so the caller has to bring it back
// into range.
int MusicSong::retriggerVolume(int volume, int code, bool screamTracker)
{
    static const int step[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    switch (code & 15) {
    case 6: return screamTracker ? 0 : volume * 2 / 3;
    case 7: return volume >> 1;
    case 14: return screamTracker ? volume : volume * 3 / 2;
    case 15: return volume * 2;
    default: return volume + step[code & 15];
    }
}

uint32_t MusicSong::extendedPeriod(int index)
{
    // The first twelve indexes lie below the table and are scaled up from entries 48 to 59; index
    // 12 is entry 0, and 143 is entry 131.
    index = index < 0 ? 0 : index > 143 ? 143 : index;
    return index < 12 ? 32 * s_periodTable[48 + index] : s_periodTable[index - 12];
}

int MusicSong::periodOf(int note, const MusicSample* sample) const
{
    note = std::min(132, std::max(1, note));
    const unsigned int period = s_periodTable[note - 1];
    const unsigned int speed = sample ? sample->c2speed : 8363;
    // A sample recorded at twice 8363 gets half the period. The product is taken in 64 bits so it
    // cannot overflow, and a speed of 0 leaves the period unscaled.
    return static_cast<int>(speed ? uint64_t(period) * 8363 / speed : period);
}

void MusicSong::vibratoStep(MusicChannel& c, MusicVirtualChannel& voice, int scale)
{
    const int value = waveValue(c.waveControl & 3, c.vibratoPosition);
    int delta = scale * ((c.vibratoDepth * value) >> 7);
    if (c.vibratoPosition < 0)
        delta = -delta;
    // The swing goes into periodDelta, not period, so the note's own pitch survives. Depth 8 at
    // value 255 gives 2040 >> 7 = 15, times scale 4 = 60.
    voice.periodDelta = delta;
    c.vibratoPosition = advancePosition(c.vibratoPosition, c.vibratoSpeed);
    voice.flags |= MUSIC_FREQ;
}

void MusicSong::tremoloStep(MusicChannel& c, MusicVirtualChannel& voice, bool randomWave)
{
    const int waveform = (c.waveControl >> 4) & 3;
    const int value = waveValue(waveform == 3 && !randomWave ? 0 : waveform, c.tremoloPosition);
    int delta = (c.tremoloDepth * value) >> 6;
    if (c.tremoloPosition >= 0) {
        // The delta is cut so that volume plus delta stays within 0 to 64: at volume 50 a swing of
        // 31 becomes 14.
        if (voice.volume + delta > 64)
            delta = 64 - voice.volume;
        voice.volumeDelta = delta;
    } else {
        if (voice.volume - delta < 0)
            delta = voice.volume;
        voice.volumeDelta = -delta;
    }
    c.tremoloPosition = advancePosition(c.tremoloPosition, c.tremoloSpeed);
    voice.flags |= MUSIC_VOLUME;
}

void MusicSong::tonePortaStep(MusicChannel& c, MusicVirtualChannel& voice, int step)
{
    // The step stops on the target instead of passing it: from 400 towards 430 with step 50 the
    // period becomes 430.
    if (voice.period < c.portaTarget)
        voice.period = std::min(c.portaTarget, voice.period + step);
    else if (voice.period > c.portaTarget)
        voice.period = std::max(c.portaTarget, voice.period - step);
    voice.flags |= MUSIC_FREQ;
}

void MusicSong::patternLoop(MusicChannel& c, int y)
{
    if (y == 0) {
        c.loopRow = mRow;
        return;
    }
    // With y = 2 the count goes 2, 1, 0 on successive arrivals, so the section repeats twice
    // before the song moves on.
    c.loopCount = c.loopCount == 0 ? y : c.loopCount - 1;
    if (c.loopCount != 0) {
        mNextRow = c.loopRow;
        // The repeated rows lose their visited marks; otherwise enterRow() would take the loop for
        // the end of the song.
        clearVisited(mOrder, c.loopRow, mRow);
    }
}

void MusicSong::positionJump(int order)
{
    mNextRow = 0;
    mNextOrder = order < mNumOrders ? order : 0;
    // Remembered so that a pattern break after this jump picks a row in the jump's target order,
    // not in the order after the current one.
    mRowJump = mNextOrder;
}

void MusicSong::patternBreak(int row)
{
    mNextRow = row > 63 ? 0 : row;
    const int order = mRowJump >= 0 ? mRowJump : mOrder + 1;
    mNextOrder = order < mNumOrders ? order : 0;
}

}  // namespace AUD
