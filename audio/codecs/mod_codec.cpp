/*
 * Reads a module into the song's tables and plays its effects. load walks the file in order:
 * title, sample headers, order list, patterns, sample data, where each part's size decides where
 * the next begins. During play updateRow takes in a new row, with rowEffect for what happens once
 * at its start, and tickChannelEffect carries out what changes between rows. Both leave their
 * results in a voice's volume, period, pan and flags, where the flags say what has to be passed on
 * to the sounding channel. Some row effects only store a speed, depth or target that the ticks
 * then use.
 */
#include "audio/codecs/mod_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/codecs/music_reader.h"

namespace AUD {

namespace {
const int NUM_SAMPLES = 31;
const size_t SIGNATURE_AT = 1080;
const size_t PATTERNS_AT = 1084;

// Tag names live as long as the process; the tag list copies the data.
const char* sampleTagName(int index, char* buffer, size_t size)
{
    std::snprintf(buffer, size, "Sample name %d", index);
    return buffer;
}
}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecMOD::getDescriptionEx()
{
    // One shared object, filled in again on each call; the caller gets a pointer to it and must
    // not free it.
    static AUD_CODEC_DESCRIPTION_EX description;
    describeMusicCodec(&description, "AUD MOD Codec", SOUND_TYPE, openModule<CodecMOD>);
    return &description;
}

int CodecMOD::channelsOfSignature(const unsigned char s[4])
{
    if (!std::memcmp(s, "M.K.", 4) || !std::memcmp(s, "M!K!", 4) || !std::memcmp(s, "FLT4", 4))
        return 4;
    if (!std::memcmp(s, "6CHN", 4))
        return 6;
    if (!std::memcmp(s, "8CHN", 4))
        return 8;
    // Two-digit counts such as "12CH" give 12. Text that does not start with a number gives 0,
    // which accepts turns down.
    if (s[2] == 'C' && s[3] == 'H') {
        const char digits[3] = {static_cast<char>(s[0]), static_cast<char>(s[1]), 0};
        return std::atoi(digits);
    }
    // One-digit counts: "5CHN" gives '5' - '0' = 5.
    if (s[1] == 'C' && s[2] == 'H' && s[3] == 'N')
        return s[0] - '0';
    return 0;
}

bool CodecMOD::accepts(const MusicBytes& file)
{
    unsigned char signature[4] = {};
    file.copy(SIGNATURE_AT, signature, 4);
    const int channels = channelsOfSignature(signature);
    // The signature buffer starts zeroed and the length is checked as well, so a file shorter than
    // 1084 bytes is turned down.
    return file.has(SIGNATURE_AT, 4) && channels >= 1 && channels <= 32;
}

AUD_RESULT CodecMOD::load(const MusicBytes& file)
{
    unsigned char signature[4] = {};
    file.copy(SIGNATURE_AT, signature, 4);
    const int channels = channelsOfSignature(signature);
    AUD_RESULT result = allocChannels(channels);
    if (result != AUD_OK)
        return result;
    addTag("Number of channels", &channels, 4, AUD_TAGDATATYPE_INT);
    mPanSeparation = 0.8f;
    file.copy(0, mName, 20);

    result = allocSamples(NUM_SAMPLES);
    if (result != AUD_OK)
        return result;
    for (int i = 0; i < NUM_SAMPLES; ++i) {
        MusicSample& s = mSamples[i];
        // Headers of 30 bytes follow the 20-byte title: sample 0 is at 20 and sample 30 at 920,
        // ending at 950 where the order count stands.
        const size_t at = 20 + size_t(i) * 30;
        char name[23] = {};
        file.copy(at, name, 22);
        // The signed comparison clears bytes from 128 up as well as control characters, since both
        // are 31 or less as signed values.
        for (char& ch : name)
            if (static_cast<signed char>(ch) <= 31)
                ch = 0;
        std::memcpy(s.name, name, 23);
        char tag[32];
        addTag(sampleTagName(i, tag, sizeof tag), name, 22, AUD_TAGDATATYPE_STRING);
        // Lengths are stored in 16-bit words: 1000 means 2000 bytes, which is also 2000 frames of
        // 8-bit sound.
        const unsigned int length = file.be16(at + 22) * 2;
        s.c2speed = finetuneToC2Speed(file.u8(at + 24));
        s.defaultVolume = file.u8(at + 25);
        // Taken as words if the doubled value still lies inside the sample, otherwise as bytes.
        // With a length of 2000, a stored 500 becomes 1000, while 1500 would become 3000 and so
        // stays 1500.
        unsigned int loopStart = file.be16(at + 26);
        if (loopStart * 2 < length)
            loopStart *= 2;
        // A loop past the end is shortened: start 1000 and length 1200 in a sample of 2000 leave
        // 1000. A start at or beyond the end leaves 0, which means no loop.
        unsigned int loopLength = file.be16(at + 28) * 2;
        if (loopStart + loopLength > length)
            loopLength = length > loopStart ? length - loopStart : 0;
        // A loop of one word or less marks a sample that does not loop. It then gets its whole
        // length as the range, because the sample offset effect takes loopStart + loopLength as
        // the end.
        const bool loops = loopLength > 2;
        if (length && !allocFrames(s.data, length, 1))
            return AUD_ERR_MEMORY;
        setSampleLoop(
            s, loops ? loopStart : 0, loops ? loopLength : length, loops ? MUSIC_LOOP_NORMAL : MUSIC_LOOP_OFF);
    }

    mNumOrders = file.u8(950);
    int patterns = 0;
    // All 128 entries are searched, not just the first mNumOrders, since a pattern named further
    // on also takes up room before the sample data. A highest entry of 17 means 18 patterns.
    for (int i = 0; i < 128; ++i) {
        mOrders[i] = file.u8(952 + i);
        patterns = std::max(patterns, mOrders[i] + 1);
    }
    result = allocPatterns(patterns);
    if (result != AUD_OK)
        return result;
    // The pans go left, right, right, left and repeat every four channels.
    for (int i = 0; i < channels; ++i)
        mDefaultPan[i] = (i % 4 == 0 || i % 4 == 3) ? 0 : 255;

    size_t at = PATTERNS_AT;
    for (int p = 0; p < patterns; ++p) {
        result = allocPatternNotes(mPatterns[p], 64);
        if (result != AUD_OK)
            return result;
        // A pattern takes 64 * channels * 4 bytes, or 1024 with four channels. After the last
        // pattern, at is where the sample data should begin.
        for (int n = 0; n < 64 * channels; ++n, at += 4) {
            const unsigned int b0 = file.u8(at), b1 = file.u8(at + 1), b2 = file.u8(at + 2), b3 = file.u8(at + 3);
            const unsigned int period = (b0 & 0x0F) << 8 | b1;
            MusicNote& note = mPatterns[p].notes[n];
            // The first table entry that is not above the period gives the note, counted from 1. A
            // period of 0 skips the search and sets no note.
            for (int i = 0; i < 108 && period; ++i)
                if (s_periodTable[24 + i] <= period) {
                    note.note = static_cast<uint8_t>(i + 1);
                    break;
                }
            // The instrument number is split over two bytes: b0 = 0x10 and b2 = 0x2C give
            // instrument 0x12, which is 18, and effect 0xC.
            note.instrument = static_cast<uint8_t>((b0 & 0xF0) | (b2 >> 4));
            note.effect = static_cast<uint8_t>(b2 & 0x0F);
            note.parameter = static_cast<uint8_t>(b3);
        }
    }

    // Used to check the data position against the end of the file: with 10000 bytes, 6000 of them
    // samples, a position of 5000 would run 1000 too far, so reading starts at 4000.
    size_t total = 0;
    for (int i = 0; i < NUM_SAMPLES; ++i)
        total += mSamples[i].data.length;
    // Pattern counts that overstate the file: the samples are at its end.
    if (file.size() > total && file.size() - total > 1080 && at + total > file.size())
        at = file.size() - total;
    for (int i = 0; i < NUM_SAMPLES; ++i) {
        MusicSampleData& d = mSamples[i].data;
        // Past the end of the file the sample stays silent as made.
        const size_t held = at < file.size() ? std::min<size_t>(d.length, file.size() - at) : 0;
        const uint8_t* bytes = file.at(at);
        for (size_t k = 0; k < held; ++k)
            d.frames[k] = static_cast<int8_t>(bytes[k]) / 128.0f;
        // Moves on by the full length even when the file held less, so the samples after a cut-off
        // one find no data either.
        at += d.length;
    }
    return AUD_OK;
}

float CodecMOD::volumeOf(const MusicVirtualChannel& voice, const MusicChannel& channel) const
{
    // Volume counts to 64 and full volume gives half gain. A volume of 48 with a tremolo delta of
    // -16 gives 32 / 64 * 0.5 = 0.25 of the channel volume.
    return channel.channelVolume * static_cast<float>(voice.volume + voice.volumeDelta) / 64.0f * 0.5f;
}

void CodecMOD::updateRow(bool audible)
{
    // Cleared before the row's effects run, so a jump from an earlier row does not carry over.
    mRowJump = -1;
    const bool fresh = enterRow();
    if (!fresh && !mLooping)
        return;
    const MusicNote* row = rowNotes();
    for (int ch = 0; ch < mNumChannels; ++ch) {
        MusicChannel& c = mChannels[ch];
        const MusicNote& note = row[ch];
        // A channel without a voice works on the shared dummy voice, so the code below needs no
        // null checks. What it writes there belongs to no channel in particular.
        MusicVirtualChannel* voice = c.voice ? c.voice : &mDummyVoice;
        // Instruments count from 1 in the pattern and 0 means none given, in which case the
        // channel keeps its last one.
        if (note.instrument)
            c.lastInstrument = note.instrument - 1;
        MusicSample* sample = c.lastInstrument < mNumSamples ? &mSamples[c.lastInstrument] : &s_dummySample;
        // When tremolo ends, its last offset becomes part of the volume: 40 with a delta of 6 goes
        // on as 46. This has to come before the delta is cleared.
        if (c.lastEffect == 7 && note.effect != 7)
            voice->volume += voice->volumeDelta;
        c.lastEffect = note.effect;
        voice->volumeDelta = 0;
        voice->flags = 0;
        // Saved before the note and the effect change anything, because a delayed note (ED) puts
        // these values back.
        c.volumeBeforeRow = voice->volume;
        c.periodBeforeRow = voice->period;
        if (note.note) {
            if (voice == &mDummyVoice)
                if (MusicVirtualChannel* got = allocVirtualChannel(c))
                    voice = got;
            voice->sample = voice == &mDummyVoice ? &s_dummySample : sample;
            // Kept even when no voice could be had, so that a delayed note can still start with
            // the right sample.
            c.sample = sample;
            c.lastNote = note.note;
            c.notePeriod = periodOf(note.note, sample);
            voice->pan = c.defaultPan;
            // The low four bits of waveControl belong to vibrato, the high four to tremolo. A
            // setting of 4 or more keeps the wave's position across notes: E44 stores 0x04 and E74
            // stores 0x40, which is 64.
            if (!(c.waveControl & 0x0C))
                c.vibratoPosition = 0;
            if (c.waveControl < 64)
                c.tremoloPosition = 0;
            // The tone slides (3 and 5) keep the sounding period and move from it towards
            // notePeriod on the ticks.
            if (note.effect != 3 && note.effect != 5)
                voice->period = c.notePeriod;
            voice->flags = MUSIC_TRIGGER;
        }
        // An instrument without a note resets the volume but triggers nothing.
        if (note.instrument)
            voice->volume = sample->defaultVolume;
        voice->periodDelta = 0;
        // Set before rowEffect, which may take flags away again to hold back a note or a frequency
        // change.
        voice->flags |= MUSIC_FREQ | MUSIC_VOLUME | MUSIC_PAN;
        rowEffect(c, *voice, note);
        // With audible false the song's state moves on just the same, but the voice is not
        // updated.
        if (audible)
            updateVoice(c, *voice);
    }
}

void CodecMOD::rowEffect(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note)
{
    const int p = note.parameter, x = p >> 4, y = p & 15;
    switch (note.effect) {
    case 0x3:
        if (p)
            c.portaSpeed = p;
        c.portaTarget = c.notePeriod;
        // Without the trigger the sample that already sounds goes on, so the pitch glides instead
        // of starting over.
        voice.flags &= ~(MUSIC_TRIGGER | MUSIC_FREQ);
        break;
    case 0x4:
        if (x)
            c.vibratoSpeed = x;
        if (y)
            c.vibratoDepth = y;
        break;
    case 0x5:
        // The parameter is a volume slide here, so the speed comes from an earlier effect 3.
        c.portaTarget = c.notePeriod;
        voice.flags &= ~(MUSIC_TRIGGER | MUSIC_FREQ);
        break;
    case 0x7:
        // Speed and depth are remembered separately: a zero half keeps its earlier value.
        if (x)
            c.tremoloSpeed = x;
        if (y)
            c.tremoloDepth = y;
        break;
    case 0x8:
        // The parameter's 0x80 is full right: 0x40 gives 128, and 0x80 gives 256, cut to 255.
        voice.pan = std::min(255, 2 * p);
        voice.flags |= MUSIC_PAN;
        break;
    case 0x9: {
        if (p)
            c.sampleOffsetMemory = p;
        const MusicSample* s = c.sample ? c.sample : &s_dummySample;
        // Offsets count in steps of 256 frames, so 0x12 starts at frame 4608. One beyond the end
        // is pulled back to the last frame, and a parameter of 0 uses the last offset again.
        unsigned int offset = 256u * static_cast<unsigned int>(c.sampleOffsetMemory);
        const unsigned int end = s->loopStart + s->loopLength;
        if (end && offset >= end)
            offset = end - 1;
        voice.sampleOffset = offset;
        break;
    }
    case 0xB: positionJump(p); break;
    case 0xC: voice.volume = p; break;
    // The two halves are decimal digits: 0x32 means row 32, not 50.
    case 0xD: patternBreak(10 * x + y); break;
    case 0xE:
        switch (x) {
        // E1 and E2 change the period once per row, in the same steps of 4 that the slides 1 and 2
        // use on each tick.
        case 0x1: voice.period -= 4 * y; break;
        case 0x2: voice.period += 4 * y; break;
        case 0x4: c.waveControl = (c.waveControl & 0xF0) | y; break;
        case 0x5:
            // Changes the sample itself, so other channels that play it are affected too. The
            // period of this row's note was worked out before and stays as it was.
            if (c.lastInstrument < mNumSamples)
                mSamples[c.lastInstrument].c2speed = finetuneToC2Speed(static_cast<unsigned int>(y));
            break;
        case 0x6: patternLoop(c, y); break;
        case 0x7: c.waveControl = (c.waveControl & 0x0F) | y << 4; break;
        case 0x8:
            voice.pan = 16 * y;
            voice.flags |= MUSIC_PAN;
            break;
        case 0xA: voice.volume = std::min(64, voice.volume + y); break;
        case 0xB: voice.volume = std::max(0, voice.volume - y); break;
        case 0xD:
            // Undoes what updateRow has just done for the note and clears the flags, so the old
            // sound goes on until tickChannelEffect starts the new one.
            voice.volume = c.volumeBeforeRow;
            voice.period = c.periodBeforeRow;
            voice.flags = 0;
            break;
        // Counted in ticks at the speed of the moment: EE2 at speed 6 gives 12.
        case 0xE: mPatternDelay = y * mSpeed; break;
        default: break;
        }
        break;
    case 0xF:
        // Values from 32 up set the tempo and lower ones the ticks per row: 0x7D gives 125 BPM,
        // 0x06 speed 6. Zero changes nothing.
        if (p >= 32)
            setBPM(p);
        else if (p)
            mSpeed = p;
        break;
    default: break;
    }
}

void CodecMOD::volumeSlide(MusicVirtualChannel& voice, int p)
{
    const int x = p >> 4, y = p & 15;
    // The upper half wins when both are set: 0x35 goes up by 3, 0x05 down by 5. The result stays
    // within 0 to 64.
    voice.volume = x ? std::min(64, voice.volume + x) : std::max(0, voice.volume - y);
    voice.flags |= MUSIC_VOLUME;
}

void CodecMOD::updateTick()
{
    tickSongChannels();
}

void CodecMOD::tickChannelEffect(MusicChannel& c, MusicVirtualChannel& voice, const MusicNote& note)
{
    const int p = note.parameter, x = p >> 4, y = p & 15;
    switch (note.effect) {
    case 0x0:
        // Arpeggio: for 0x47 the ticks cycle through the note, 4 above it and 7 above it. The
        // difference goes into periodDelta, so the period itself is untouched when the effect
        // ends.
        if (p) {
            const int k = mTick % 3;
            const int base = periodOf(c.lastNote, c.sample);
            voice.periodDelta = k == 0 ? 0 : periodOf(c.lastNote + (k == 1 ? x : y), c.sample) - base;
            voice.flags |= MUSIC_FREQ;
        }
        break;
    case 0x1:
        // Stops at 56, so the period can't reach zero or below: 60 with a parameter of 2 would be
        // 52 and becomes 56.
        voice.period = std::max(56, voice.period - 4 * p);
        voice.flags |= MUSIC_FREQ;
        break;
    case 0x2:
        voice.period = std::min(1 << 24, voice.period + 4 * p);
        voice.flags |= MUSIC_FREQ;
        break;
    case 0x3: tonePortaStep(c, voice, 4 * c.portaSpeed); break;
    case 0x4: vibratoStep(c, voice, 4); break;
    case 0x5:
        // Goes on with the remembered slide speed, since p holds the volume slide here.
        tonePortaStep(c, voice, 4 * c.portaSpeed);
        volumeSlide(voice, p);
        break;
    case 0x6:
        vibratoStep(c, voice, 4);
        volumeSlide(voice, p);
        break;
    case 0x7: tremoloStep(c, voice); break;
    case 0xA: volumeSlide(voice, p); break;
    case 0xE:
        // E93 restarts the sample on ticks 3, 6, 9 and so on. Testing y first avoids a division by
        // zero.
        if (x == 0x9 && y && mTick % y == 0)
            voice.flags |= MUSIC_TRIGGER | MUSIC_VOLUME | MUSIC_PAN;
        else if (x == 0xC && mTick == y) {
            // The cut only silences the voice: it keeps running, and a later volume command can
            // make it heard again.
            voice.volume = 0;
            voice.flags |= MUSIC_VOLUME;
        } else if (x == 0xD) {
            // Until tick y the flags are held clear so that nothing of the new note gets through.
            if (mTick != y) {
                voice.flags &= ~(MUSIC_VOLUME | MUSIC_FREQ | MUSIC_TRIGGER);
                break;
            }
            // The channel may still have no voice, as its row may have had no note to claim one.
            // If none can be had now either, the writes land on the dummy voice.
            MusicVirtualChannel* v = &voice;
            if (v == &mDummyVoice)
                if (MusicVirtualChannel* got = allocVirtualChannel(c)) {
                    v = got;
                    v->sample = c.sample;
                }
            if (note.instrument) {
                // rowEffect put the old volume back, so the sample's default has to be set again
                // here; pan and period below are set for the new note too.
                v->volume = c.sample ? c.sample->defaultVolume : 0;
                v->flags |= MUSIC_VOLUME;
            }
            v->pan = c.defaultPan;
            v->period = c.notePeriod;
            v->flags |= MUSIC_FREQ | MUSIC_PAN | MUSIC_TRIGGER;
        }
        break;
    default: break;
    }
}

}  // namespace AUD
