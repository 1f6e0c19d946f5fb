#include "audio/codecs/music_song.h"

#include <algorithm>

namespace AUD
{

namespace
{
int waveValue(int waveform, int position)
{
    switch (waveform & 3)
    {
    case 1: return position >= 0 ? (8 * position) & 255 : (255 - 8 * position) & 255;
    case 2: return 255;
    case 3: return MusicSong::random();
    default: return MusicSong::s_sineTable[position & 31];
    }
}

// Positions run −32..31 and wrap.
int advance(int position, int speed)
{
    position = static_cast<int8_t>(position + speed);
    while (position >= 32)
        position -= 64;
    return position;
}
} // namespace

int MusicSong::periodOf(int note, const MusicSample *sample) const
{
    note = std::min(132, std::max(1, note));
    const unsigned int period = s_periodTable[note - 1];
    const unsigned int speed = sample ? sample->c2speed : 8363;
    return static_cast<int>(speed ? uint64_t(period) * 8363 / speed : period);
}

void MusicSong::vibratoStep(MusicChannel &c, MusicVirtualChannel &voice, int scale)
{
    const int value = waveValue(c.waveControl & 3, c.vibratoPosition);
    int delta = scale * ((c.vibratoDepth * value) >> 7);
    if (c.vibratoPosition < 0)
        delta = -delta;
    voice.periodDelta = delta;
    c.vibratoPosition = advance(c.vibratoPosition, c.vibratoSpeed);
    voice.flags |= MUSIC_FREQ;
}

void MusicSong::tremoloStep(MusicChannel &c, MusicVirtualChannel &voice, bool randomWave)
{
    const int waveform = (c.waveControl >> 4) & 3;
    const int value = waveValue(waveform == 3 && !randomWave ? 0 : waveform, c.tremoloPosition);
    int delta = (c.tremoloDepth * value) >> 6;
    if (c.tremoloPosition >= 0)
    {
        if (voice.volume + delta > 64)
            delta = 64 - voice.volume;
        voice.volumeDelta = delta;
    }
    else
    {
        if (voice.volume - delta < 0)
            delta = voice.volume;
        voice.volumeDelta = -delta;
    }
    c.tremoloPosition = advance(c.tremoloPosition, c.tremoloSpeed);
    voice.flags |= MUSIC_VOLUME;
}

void MusicSong::tonePortaStep(MusicChannel &c, MusicVirtualChannel &voice, int step)
{
    if (voice.period < c.portaTarget)
        voice.period = std::min(c.portaTarget, voice.period + step);
    else if (voice.period > c.portaTarget)
        voice.period = std::max(c.portaTarget, voice.period - step);
    voice.flags |= MUSIC_FREQ;
}

void MusicSong::patternLoop(MusicChannel &c, int y)
{
    if (y == 0)
    {
        c.loopRow = mRow;
        return;
    }
    c.loopCount = c.loopCount == 0 ? y : c.loopCount - 1;
    if (c.loopCount != 0)
    {
        mNextRow = c.loopRow;
        clearVisited(mOrder, c.loopRow, mRow);
    }
}

void MusicSong::positionJump(int order)
{
    mNextRow = 0;
    mNextOrder = order < mNumOrders ? order : 0;
    mRowJump = mNextOrder;
}

void MusicSong::patternBreak(int row)
{
    mNextRow = row > 63 ? 0 : row;
    const int order = mRowJump >= 0 ? mRowJump : mOrder + 1;
    mNextOrder = order < mNumOrders ? order : 0;
}

} // namespace AUD
