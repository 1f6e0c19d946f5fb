/*
 * Loads a Scream Tracker 3 module into the shared song structures and plays its notes and effects.
 * load() settles the channel map, the channel count and the table offsets first, because
 * loadSamples() and loadPatterns() depend on them. In playback updateRow() latches a row's notes
 * into channels and voices and hands the command to rowEffect(), while tickChannelEffect() carries
 * on the slides, vibrato, retriggers and delays on later ticks. The two stages meet in the
 * MusicChannel memories and the voice flags: the row stores a parameter there, and the ticks read
 * it back.
 */
#include "audio/codecs/s3m_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/codecs/music_reader.h"

namespace AUD {

namespace {
enum {
    FX_A = 1,
    FX_B,
    FX_C,
    FX_D,
    FX_E,
    FX_F,
    FX_G,
    FX_H,
    FX_I,
    FX_J,
    FX_K,
    FX_L,
    FX_M,
    FX_N,
    FX_O,
    FX_P,
    FX_Q,
    FX_R,
    FX_S,
    FX_T,
    FX_U,
    FX_V,
    FX_W,
    FX_X
};
const int MAX_SAMPLES = 255;
const int MAX_PATTERNS = 256;

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecS3M::getDescriptionEx()
{
    static AUD_CODEC_DESCRIPTION_EX description;
    describeMusicCodec(&description, "AUD S3M Codec", SOUND_TYPE, openModule<CodecS3M>);
    return &description;
}

bool CodecS3M::accepts(const MusicBytes& file)
{
    return file.matches(44, "SCRM", 4);
}

AUD_RESULT CodecS3M::load(const MusicBytes& file)
{
    file.copy(0, mName, 28);
    const int orderEntries = static_cast<int>(file.le16(32));
    // Read as signed, so a count of 0x8000 or more turns negative and is rejected below together
    // with counts above 255.
    const int samples = static_cast<int16_t>(file.le16(34));
    const int patterns = static_cast<int>(file.le16(36));
    const unsigned int flags = file.le16(38);
    const unsigned int version = file.le16(40);
    // Every table the header promises must lie inside the file.
    if (orderEntries > 256 || samples < 0 || samples > MAX_SAMPLES || patterns > MAX_PATTERNS ||
        !file.has(96, size_t(orderEntries) + 2 * size_t(samples + patterns)))
        return AUD_ERR_FILE_EOF;
    mFastSlides = (flags & 0x40) || (version & 0xFFF) == 0x12C;
    mDefaultGlobalVolume = file.u8(48);
    mDefaultSpeed = static_cast<int8_t>(file.u8(49));
    mDefaultBPM = file.u8(50);
    const int master = file.u8(51);
    const bool panTable = file.u8(53) == 0xFC;
    mPanSeparation = 0.8f;

    // Maps the 32 file channels to packed song channels, with -1 for disabled ones. Settings 0,
    // 255, 8 give map 0, -1, 1 and two channels, panned hard left and hard right.
    int map[32];
    int channels = 0;
    for (int i = 0; i < 32; ++i) {
        const int setting = file.u8(64 + i);
        map[i] = -1;
        if (setting <= 15) {
            mDefaultPan[channels] = setting <= 7 ? 0 : 255;
            map[i] = channels++;
        }
    }
    addTag("Number of channels", &channels, 4, AUD_TAGDATATYPE_INT);
    AUD_RESULT result = allocChannels(channels);
    if (result != AUD_OK)
        return result;

    // 255 ends the song: what an author left after it is not played. 254
    // only marks an order to pass over.
    int largest = -1;
    for (int i = 0; i < orderEntries; ++i) {
        const int order = file.u8(96 + i);
        if (order == 255)
            break;
        if (order == 254)
            continue;
        // Orders are stored without gaps, so an index into mOrders can differ from the position in
        // the file: 3, 254, 5, 255, 7 is kept as 3, 5.
        mOrders[mNumOrders++] = static_cast<uint8_t>(order);
        largest = std::max(largest, order);
    }
    // The tables lie back to back after the order list. With 10 orders, 5 samples and 3 patterns
    // they start at 106 for samples, 116 for patterns and 122 for panning.
    const size_t samplePointers = 96 + orderEntries;
    const size_t patternPointers = samplePointers + 2 * size_t(samples);
    const size_t panAt = patternPointers + 2 * size_t(patterns);
    if (panTable)
        for (int i = 0; i < 32; ++i) {
            // Entries are in file channel order, hence the lookup through map. Only those with bit
            // 0x10 set replace the left or right default; 0x1C, for instance, gives 12 * 16 = 192.
            const int b = file.u8(panAt + i);
            if (map[i] >= 0 && (b & 0x10))
                mDefaultPan[map[i]] = static_cast<uint8_t>((b & 0x0F) * 16);
        }
    // Without this bit the song is mono. The test must come after the pan table, since it
    // overrides whatever was set there.
    if (!(master & 0x80))
        for (int i = 0; i < 32; ++i)
            mDefaultPan[i] = 128;

    result = loadSamples(file, samplePointers, samples);
    if (result != AUD_OK)
        return result;
    // The count covers the highest order in use, so that no order points past the pattern array,
    // and it is at least one even when the order list is empty.
    return loadPatterns(file, patternPointers, std::max(largest + 1, 1), map);
}

// Fills mSamples from headers addressed through a table of 16-bit pointers. Pointers count units
// of 16 bytes, so an entry of 0x0040 means offset 1024.
AUD_RESULT CodecS3M::loadSamples(const MusicBytes& file, size_t pointers, int count)
{
    AUD_RESULT result = allocSamples(count);
    if (result != AUD_OK)
        return result;
    for (int i = 0; i < count; ++i) {
        MusicSample& s = mSamples[i];
        const size_t at = size_t(file.le16(pointers + 2 * size_t(i))) * 16;
        // The data pointer has 24 bits, with its top byte stored ahead of the low word, and also
        // counts 16-byte units.
        const size_t data = (size_t(file.u8(at + 13)) << 16 | file.le16(at + 14)) * 16;
        unsigned int length = file.le32(at + 16);
        const unsigned int loopStart = file.le32(at + 20);
        const unsigned int loopEnd = file.le32(at + 24);
        s.defaultVolume = file.u8(at + 28);
        const int sampleFlags = file.u8(at + 31);
        s.c2speed = file.le32(at + 32) & 0xFFFF;
        file.copy(at + 48, s.name, 28);
        char tag[32];
        std::snprintf(tag, sizeof tag, "Sample name %d", i);
        addTag(tag, s.name, 28, AUD_TAGDATATYPE_STRING);
        const bool stereo = (sampleFlags & 2) != 0, sixteen = (sampleFlags & 4) != 0;
        const int channels = stereo ? 2 : 1;
        const size_t width = sixteen ? 2 : 1;
        // A length beyond the file would only add silence: it is cut there.
        const size_t available = data < file.size() ? (file.size() - data) / (width * channels) : 0;
        length = static_cast<unsigned int>(std::min<size_t>(length, available));
        const unsigned int loopLength = loopEnd > loopStart ? loopEnd - loopStart : 0;
        // Loops shorter than three frames, or with an end at or before the start, are played as
        // one-shots.
        const bool loops = (sampleFlags & 1) && loopLength >= 3;
        if (length) {
            float* frames = allocFrames(s.data, length, channels);
            if (!frames)
                return AUD_ERR_MEMORY;
            // Stereo data is two planes: every left sample, then every right.
            for (int c = 0; c < channels; ++c) {
                // The right plane starts after the whole left one: 100 frames of 16-bit stereo put
                // it 200 bytes into the data. This uses the length already cut to the file, and
                // the output is interleaved.
                const size_t plane = data + size_t(c) * length * width;
                // Flipping the top bit turns unsigned samples into signed ones before scaling to
                // -1..1: 0x8000 becomes 0 and 0x0000 becomes -1.0.
                for (unsigned int k = 0; k < length; ++k)
                    frames[size_t(k) * channels + c] = sixteen
                        ? static_cast<int16_t>(file.le16(plane + 2 * size_t(k)) ^ 0x8000) / 32768.0f
                        : static_cast<int8_t>(file.u8(plane + k) ^ 0x80) / 128.0f;
            }
        }
        setSampleLoop(
            s, loops ? loopStart : 0, loops ? loopLength : length, loops ? MUSIC_LOOP_NORMAL : MUSIC_LOOP_OFF);
    }
    return AUD_OK;
}

// Unpacks the patterns into 64-row note grids. It needs mNumChannels from allocChannels() for the
// grid width. Patterns that only the order list mentions, or whose pointer is zero, get a grid but
// no notes.
AUD_RESULT CodecS3M::loadPatterns(const MusicBytes& file, size_t pointers, int count, const int* map)
{
    const int stored = static_cast<int>(file.le16(36));
    AUD_RESULT result = allocPatterns(std::max(count, stored));
    if (result != AUD_OK)
        return result;
    for (int p = 0; p < mNumPatterns; ++p) {
        MusicPattern& pattern = mPatterns[p];
        result = allocPatternNotes(pattern, 64);
        if (result != AUD_OK)
            return result;
        if (p >= stored)
            continue;
        const size_t start = size_t(file.le16(pointers + 2 * size_t(p))) * 16;
        if (start == 0)
            continue;
        // The two bytes at the start of a pattern are stepped over; decoding ends after 64 row
        // marks or at the end of the file.
        size_t at = start + 2;
        for (int row = 0; row < 64 && at < file.size();) {
            // The low five bits name the channel and the top three say which fields follow. 0xA1
            // is channel 1 with note and instrument, then effect and parameter; a zero byte closes
            // the row.
            const int w = file.u8(at++);
            if (w == 0) {
                ++row;
                continue;
            }
            const int channel = map[w & 31];
            // A second entry for a channel in one row overrides only the
            // fields it carries, as trackers unpack it; unmapped channels
            // are read into a scratch note.
            MusicNote scratch {};
            MusicNote& note =
                channel >= 0 && channel < mNumChannels ? pattern.notes[size_t(row) * mNumChannels + channel] : scratch;
            if (w & 0x20) {
                const int n = file.u8(at++);
                // The high nibble is the octave and the low one the semitone, stored one higher so
                // that 0 can mean no note: 0x40 becomes 4 * 12 + 0 + 1 = 49. A note cut (254)
                // becomes 255, the value updateRow() tests for, and the cap at 253 keeps real
                // notes clear of it.
                note.note = static_cast<uint8_t>(n == 254 ? 255
                        : n == 255                        ? 0
                                                          : std::min(253, (n >> 4) * 12 + (n & 15) + 1));
                note.instrument = file.u8(at++);
            }
            // Stored one higher so that 0 means no volume given; updateRow() takes the one off
            // again.
            if (w & 0x40)
                note.volume = static_cast<uint8_t>(std::min(254, file.u8(at++) + 1));
            if (w & 0x80) {
                note.effect = file.u8(at++);
                note.parameter = file.u8(at++);
            }
        }
    }
    return AUD_OK;
}

// Global and voice volume both run to 64, so dividing by 4096 makes full volume 1 before the final
// halving. Global 64 and voice 32 give 0.25 times the channel volume. volumeDelta lets tremolo and
// tremor change the level without touching the stored volume.
float CodecS3M::volumeOf(const MusicVirtualChannel& voice, const MusicChannel& channel) const
{
    return channel.channelVolume * static_cast<float>(mGlobalVolume) *
        static_cast<float>(voice.volume + voice.volumeDelta) / 4096.0f * 0.5f;
}

// Runs once per row, and the order of steps matters: old state is saved for a note delay, then the
// note, the instrument defaults and the volume column are applied, and the effect comes last so it
// can alter or undo them.
void CodecS3M::updateRow(bool audible)
{
    mRowJump = -1;
    if (!enterRow())
        return;
    const MusicNote* row = rowNotes();
    for (int ch = 0; ch < mNumChannels; ++ch) {
        MusicChannel& c = mChannels[ch];
        const MusicNote& note = row[ch];
        const int n = note.note;
        // Channels without a voice work on the shared dummy, so effects can write to it without
        // null checks. Nothing kept there belongs to one channel.
        MusicVirtualChannel* voice = c.voice ? c.voice : &mDummyVoice;
        if (note.instrument)
            c.lastInstrument = note.instrument - 1;
        if (n >= 1 && n <= 254)
            c.lastNote = n - 1;
        MusicSample* sample = c.lastInstrument < mNumSamples ? &mSamples[c.lastInstrument] : &s_dummySample;
        // When tremolo ends, its last offset is folded into the volume before the delta is
        // cleared, so the level stays where the tremolo left it.
        if (c.lastEffect == FX_R && note.effect != FX_R)
            voice->volume += voice->volumeDelta;
        c.lastEffect = note.effect;
        voice->volumeDelta = 0;
        voice->flags = 0;
        c.volumeBeforeRow = voice->volume;
        c.periodBeforeRow = voice->period;
        if (n >= 1 && n <= 254) {
            // If no voice can be had, the note carries on with the dummy voice and the dummy
            // sample.
            if (voice == &mDummyVoice)
                if (MusicVirtualChannel* got = allocVirtualChannel(c))
                    voice = got;
            voice->sample = voice == &mDummyVoice ? &s_dummySample : sample;
            c.sample = sample;
            c.notePeriod = periodOf(n, sample);
            voice->pan = c.defaultPan;
            // Tone portamento keeps the sounding period, as the slide must start from there; the
            // new note is only remembered in notePeriod as its target.
            if (note.effect != FX_G && note.effect != FX_L)
                voice->period = c.notePeriod;
            voice->flags = MUSIC_TRIGGER;
        }
        // An instrument number resets the volume even without a note. The volume column comes
        // afterwards and so wins over the sample's default.
        if (note.instrument) {
            voice->volume = sample->defaultVolume;
            c.tremorCount = 0;
            // The low nibble of waveControl belongs to vibrato and the high one to tremolo. A
            // nibble of 4 or more keeps the wave position running across new instruments.
            if (!(c.waveControl & 0x0C))
                c.vibratoPosition = 0;
            if (c.waveControl < 64)
                c.tremoloPosition = 0;
        }
        voice->periodDelta = 0;
        voice->flags |= MUSIC_FREQ | MUSIC_VOLUME | MUSIC_PAN;
        if (note.volume)
            voice->volume = note.volume - 1;
        if (n == 255)
            voice->volume = 0;
        rowEffect(c, *voice, note);
        if (audible)
            updateVoice(c, c.voice ? *c.voice : *voice);
    }
}

// Applies the part of an effect that belongs to the row itself and stores parameters for the
// ticks. For many effects a zero parameter leaves the stored value alone, which repeats the
// previous setting.
void CodecS3M::rowEffect(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note)
{
    const int p = note.parameter, x = p >> 4, y = p & 15;
    switch (note.effect) {
    case FX_A:
        if (p)
            mSpeed = p;
        break;
    case FX_B: positionJump(p); break;
    case FX_C: patternBreak(10 * x + y); break;
    case FX_D: {
        if (p)
            c.volumeSlideMemory = p;
        // Fine slides act here, once per row: 0x4F adds 4 and 0xF3 takes off 3. Plain slides such
        // as 0x40 or 0x03 move on the row only when mFastSlides is set, and otherwise wait for
        // volumeSlideTick().
        const int m = c.volumeSlideMemory, mx = m >> 4, my = m & 15;
        if (my == 15)
            voice.volume += mx;
        else if (m >= 0xF0)
            voice.volume -= my;
        else if (mFastSlides && my == 0)
            voice.volume += mx;
        else if (mFastSlides && m < 16)
            voice.volume -= my;
        voice.volume = std::clamp(voice.volume, 0, 64);
        voice.flags |= MUSIC_VOLUME;
        break;
    }
    case FX_E:
    case FX_F: {
        if (p)
            c.portaMemory = p;
        // Values from 0xF0 are fine slides in steps of four and those from 0xE0 extra fine: 0xF3
        // moves the period by 12, 0xE3 by 3. Anything lower is left to the ticks.
        const int m = c.portaMemory, sign = note.effect == FX_E ? 1 : -1;
        if (m >= 0xF0)
            voice.period += sign * 4 * (m & 15);
        else if (m >= 0xE0)
            voice.period += sign * (m & 15);
        voice.period = std::max(1, voice.period);
        voice.flags |= MUSIC_FREQ;
        break;
    }
    case FX_G:
        if (p)
            c.portaSpeed = p;
        c.portaTarget = c.notePeriod;
        // Clearing the trigger keeps the current sound going while tonePortaStep() moves it
        // towards the target on later ticks.
        voice.flags &= ~(MUSIC_TRIGGER | MUSIC_FREQ);
        break;
    case FX_H:
    case FX_U:
        if (x)
            c.vibratoSpeed = x;
        if (y)
            c.vibratoDepth = y;
        break;
    case FX_I:
        if (p) {
            // Both phases last one tick more than their nibble, so 0x21 means three ticks on and
            // two off.
            c.tremorOn = x + 1;
            c.tremorOff = y + 1;
        }
        tremor(c, voice);
        break;
    case FX_J:
        if (p)
            c.arpeggioMemory = p;
        break;
    case FX_K:
        if (p)
            c.volumeSlideMemory = p;
        break;
    case FX_L:
        if (p)
            c.volumeSlideMemory = p;
        c.portaTarget = c.notePeriod;
        voice.flags &= ~(MUSIC_TRIGGER | MUSIC_FREQ);
        break;
    case FX_O: {
        const MusicSample* s = c.sample ? c.sample : &s_dummySample;
        const unsigned int offset = 256u * static_cast<unsigned int>(p);
        // The sum is the end of the playable part, for one-shots too, as they are given loop start
        // 0 and their full length. An offset at or past it stops the voice.
        if (offset < s->loopStart + s->loopLength)
            voice.sampleOffset = offset;
        else {
            voice.flags &= ~MUSIC_TRIGGER;
            voice.flags |= MUSIC_STOP;
        }
        break;
    }
    case FX_Q:
        if (p) {
            c.retrigVolume = x;
            c.retrigInterval = y;
        }
        break;
    case FX_R:
        if (x)
            c.tremoloSpeed = x;
        if (y)
            c.tremoloDepth = y;
        break;
    case FX_S:
        switch (x) {
        case 0x2:
            // This changes the sample itself, not the channel, so other channels playing the same
            // instrument share the new tuning.
            if (c.lastInstrument < mNumSamples)
                mSamples[c.lastInstrument].c2speed = finetuneToC2Speed(static_cast<unsigned int>(y));
            break;
        case 0x3: c.waveControl = (c.waveControl & 0xF0) | y; break;
        case 0x4: c.waveControl = (c.waveControl & 0x0F) | y << 4; break;
        case 0x8:
            voice.pan = 16 * y;
            voice.flags |= MUSIC_PAN;
            break;
        case 0xA:
            // Swaps the two halves of the range: 0 gives 128, 7 gives 240, 8 gives 0 and 15 gives
            // 112.
            voice.pan = ((y ^ 8) - 8 + 8) * 16;
            voice.flags |= MUSIC_PAN;
            break;
        case 0xB: patternLoop(c, y); break;
        case 0xD:
            // Takes back the volume and period this row has just set and clears the flags, so
            // nothing starts until noteDelay() reaches its tick.
            voice.volume = c.volumeBeforeRow;
            voice.period = c.periodBeforeRow;
            voice.flags = 0;
            break;
        // Counted in ticks at the speed in force now: a value of 2 at speed 6 holds for 12 ticks.
        // A speed change in a later channel of the row doesn't alter it.
        case 0xE: mPatternDelay = y * mSpeed; break;
        default: break;
        }
        break;
    case FX_T:
        if (p >= 32)
            setBPM(p);
        break;
    case FX_V: mGlobalVolume = std::min(p, 64); break;
    case FX_X:
        voice.pan = std::min(255, 2 * p);
        voice.flags |= MUSIC_PAN;
        break;
    default: break;
    }
}

// Mutes by cancelling the volume through volumeDelta, so the stored level survives. With three
// ticks on and two off, counts 3 and 4 are muted and the counter wraps at 5. It also runs on the
// row, and the count carries over between rows until an instrument resets it.
void CodecS3M::tremor(MusicChannel& c, MusicVirtualChannel& voice)
{
    if (c.tremorCount >= c.tremorOn)
        voice.volumeDelta = -voice.volume;
    if (++c.tremorCount >= c.tremorOn + c.tremorOff)
        c.tremorCount = 0;
    voice.flags |= MUSIC_VOLUME;
}

// Slides only if one nibble is zero. Fine values such as 0x4F therefore do nothing here, having
// been applied on the row.
void CodecS3M::volumeSlideTick(MusicChannel& c, MusicVirtualChannel& voice)
{
    const int m = c.volumeSlideMemory, x = m >> 4, y = m & 15;
    if (y == 0)
        voice.volume += x;
    else if (x == 0)
        voice.volume -= y;
    voice.volume = std::clamp(voice.volume, 0, 64);
    voice.flags |= MUSIC_VOLUME;
}

void CodecS3M::updateTick()
{
    tickSongChannels();
}

// Continues a row's effect on later ticks, mostly from the channel memories that rowEffect()
// filled rather than from the note's own parameter.
void CodecS3M::tickChannelEffect(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note)
{
    const int p = note.parameter, x = p >> 4, y = p & 15;
    switch (note.effect) {
    case FX_D: volumeSlideTick(c, voice); break;
    case FX_E:
    case FX_F: {
        const int m = c.portaMemory;
        // Values from 0xE0 up were spent on the row. A plain 0x10 moves the period by 64 per tick;
        // a slide that reaches zero or below stops the voice.
        if (m < 0xE0)
            voice.period += (note.effect == FX_E ? 4 : -4) * m;
        if (voice.period > 0)
            voice.flags |= MUSIC_FREQ;
        else {
            voice.period = 1;
            voice.flags |= MUSIC_STOP;
        }
        break;
    }
    case FX_G: tonePortaStep(c, voice, 4 * c.portaSpeed); break;
    case FX_H: vibratoStep(c, voice, 4); break;
    case FX_U: vibratoStep(c, voice, 1); break;
    case FX_I: tremor(c, voice); break;
    case FX_J:
        if (c.arpeggioMemory) {
            // Cycles through base note, high nibble and low nibble: 0x37 plays +0, +3 and +7
            // semitones. Only periodDelta changes, so the base period is intact afterwards.
            // lastNote counts from 0 and periodOf() from 1, hence the + 1.
            const int k = mTick % 3, m = c.arpeggioMemory;
            const int base = periodOf(c.lastNote + 1, c.sample);
            voice.periodDelta = k == 0 ? 0 : periodOf(c.lastNote + 1 + (k == 1 ? m >> 4 : m & 15), c.sample) - base;
            voice.flags |= MUSIC_FREQ;
        }
        break;
    case FX_K:
        vibratoStep(c, voice, 4);
        volumeSlideTick(c, voice);
        break;
    case FX_L:
        tonePortaStep(c, voice, 4 * c.portaSpeed);
        volumeSlideTick(c, voice);
        break;
    case FX_Q:
        // The interval test also guards the modulo against division by zero.
        if (c.retrigInterval && mTick % c.retrigInterval == 0) {
            if (c.retrigVolume)
                voice.volume = std::clamp(retriggerVolume(voice.volume, c.retrigVolume, true), 0, 64);
            voice.pan = c.defaultPan;
            voice.period = c.notePeriod;
            voice.periodDelta = 0;
            voice.flags |= MUSIC_VOLUME | MUSIC_PAN | MUSIC_FREQ | MUSIC_TRIGGER;
        }
        break;
    case FX_R: tremoloStep(c, voice, true); break;
    case FX_S:
        if (x == 0xC && mTick == y) {
            voice.volume = 0;
            voice.flags |= MUSIC_VOLUME;
        } else if (x == 0xD)
            noteDelay(c, voice, note, y);
        break;
    default: break;
    }
}

// Holds a note back until tick x. On other ticks the flags are cleared so that no update gets
// through; on the tick itself the note is started from the notePeriod and sample that updateRow()
// stored.
void CodecS3M::noteDelay(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note, int x)
{
    if (mTick != x) {
        voice.flags &= ~(MUSIC_VOLUME | MUSIC_FREQ | MUSIC_PAN | MUSIC_TRIGGER);
        return;
    }
    MusicVirtualChannel* v = &voice;
    if (v == &mDummyVoice)
        if (MusicVirtualChannel* got = allocVirtualChannel(c)) {
            v = got;
            v->sample = c.sample;
        }
    if (note.instrument) {
        v->volume = c.sample ? c.sample->defaultVolume : 0;
        if (!(c.waveControl & 0x0C))
            c.vibratoPosition = 0;
        if (c.waveControl < 64)
            c.tremoloPosition = 0;
        c.tremorCount = 0;
        v->flags |= MUSIC_VOLUME;
    }
    v->pan = c.defaultPan;
    v->period = c.notePeriod;
    v->periodDelta = 0;
    v->flags |= MUSIC_FREQ | MUSIC_PAN | MUSIC_TRIGGER;
    // Must follow the instrument block, so that an explicit volume replaces the sample's default.
    if (note.volume) {
        v->volume = note.volume - 1;
        v->flags |= MUSIC_VOLUME;
    }
}

}  // namespace AUD
