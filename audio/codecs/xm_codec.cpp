/*
 * Loads an Extended Module: header, orders, patterns and instruments with their envelopes and
 * samples. The file is read front to back through one offset, which loadPatterns() and
 * loadInstrument() take by reference and leave at the start of the next block, so they must run in
 * file order. Samples belong to instruments here, so the class frees them and creates and releases
 * their sounds itself. Sample data is delta coded PCM or an Ogg Vorbis stream, which
 * decodeOggSample() has the owning system decode.
 */
#include "audio/codecs/xm_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/codecs/music_reader.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_systemi.h"

namespace AUD {

namespace {
const int MAX_PATTERNS = 256;
const int MAX_ROWS = 256;
const size_t SAMPLE_HEADER_BYTES = 40;
}  // namespace

CodecXM::CodecXM(Codec* codec) : MusicSong(codec)
{
    mPanSeparation = 1.0f;
    mFinishOnSpeedZero = true;
}

// The instruments are one raw allocation whose members own the frame buffers, so those go first.
// mInstruments is null if loading stopped before the instruments, and null frames mark samples
// that never got data.
CodecXM::~CodecXM()
{
    for (int i = 0; mInstruments && i < mNumInstruments; ++i)
        for (MusicSample& s : mInstruments[i].samples)
            if (s.data.frames)
                AUD_Free(s.data.frames);
    if (mInstruments)
        AUD_Free(mInstruments);
}

// Stops at the first failure and leaves the sounds made so far in place; releaseSampleSounds()
// walks the same samples.
AUD_RESULT CodecXM::createSampleSounds()
{
    for (int i = 0; mInstruments && i < mNumInstruments; ++i)
        for (MusicSample& s : mInstruments[i].samples) {
            const AUD_RESULT result = makeSampleSound(s);
            if (result != AUD_OK)
                return result;
        }
    return AUD_OK;
}

void CodecXM::releaseSampleSounds()
{
    for (int i = 0; mInstruments && i < mNumInstruments; ++i)
        for (MusicSample& s : mInstruments[i].samples)
            releaseSampleSound(s);
}

AUD_CODEC_DESCRIPTION_EX* CodecXM::getDescriptionEx()
{
    static AUD_CODEC_DESCRIPTION_EX description;
    describeMusicCodec(&description, "AUD XM Codec", SOUND_TYPE, openModule<CodecXM>);
    description.update = updateCallback;
    description.gethardwaremusicchannel = getHardwareMusicChannelCallback;
    return &description;
}

AUD_RESULT CodecXM::updateCallback(AUD_CODEC_STATE* state)
{
    MusicSong* song = MusicSong::of(state);
    if (!song)
        return AUD_ERR_INVALID_PARAM;
    song->update(true);
    return AUD_OK;
}

bool CodecXM::accepts(const MusicBytes& file)
{
    return file.matches(0, "Extended Module: ", 17) && file.u8(37) == 0x1A;
}

AUD_RESULT CodecXM::load(const MusicBytes& file)
{
    file.copy(17, mName, 20);
    // The size counts from offset 60, its own field included. At least 20 bytes are needed to
    // reach the order table at 80, and the patterns start where the header ends.
    const size_t headerSize = file.le32(60);
    const int orders = static_cast<int16_t>(file.le16(64));
    const int restart = static_cast<int16_t>(file.le16(66));
    const int channels = static_cast<int16_t>(file.le16(68));
    const int patterns = static_cast<int>(file.le16(70));
    const int instruments = static_cast<int16_t>(file.le16(72));
    if (!file.has(60, headerSize) || headerSize < 20 || channels < 1 || channels > MAX_CHANNELS || orders < 0 ||
        orders > 256 || patterns > MAX_PATTERNS || instruments < 0 || instruments > MAX_INSTRUMENTS)
        return AUD_ERR_FORMAT;
    mNumOrders = orders;
    // A restart position outside the order list falls back to the beginning.
    mRestartOrder = restart >= 0 && restart < orders ? restart : 0;
    mLinearFrequency = (file.le16(74) & 1) != 0;
    mDefaultSpeed = static_cast<int16_t>(file.le16(76));
    mDefaultBPM = static_cast<int>(file.le16(78));
    mDefaultGlobalVolume = 64;
    addTag("Number of channels", &channels, 4, AUD_TAGDATATYPE_INT);
    AUD_RESULT result = allocChannels(channels);
    if (result != AUD_OK)
        return result;
    for (int i = 0; i < channels; ++i)
        mDefaultPan[i] = 128;
    // Orders may name patterns the file doesn't hold. With 10 stored patterns and a highest order
    // of 12, 13 are allocated and the last three stay blank. Table entries past the song length
    // don't count.
    int used = 0;
    for (int i = 0; i < 256; ++i) {
        mOrders[i] = file.u8(80 + i);
        if (i < orders)
            used = std::max(used, mOrders[i] + 1);
    }
    result = allocPatterns(std::max(used, patterns));
    if (result != AUD_OK)
        return result;
    size_t at = 60 + headerSize;
    result = loadPatterns(file, at, patterns);
    if (result != AUD_OK)
        return result;
    mInstruments = static_cast<MusicInstrument*>(AUD_Calloc(sizeof(MusicInstrument) * std::max(1, instruments)));
    if (!mInstruments)
        return AUD_ERR_MEMORY;
    mNumInstruments = instruments;
    // In a file that ends early the remaining instruments stay zeroed, and the module still loads.
    for (int i = 0; i < instruments && at < file.size(); ++i) {
        result = loadInstrument(file, at, i);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

// Decodes the stored patterns and gives the others 64 blank rows. On return, at points to the
// first instrument.
AUD_RESULT CodecXM::loadPatterns(const MusicBytes& file, size_t& at, int stored)
{
    for (int p = 0; p < mNumPatterns; ++p) {
        MusicPattern& pattern = mPatterns[p];
        if (p >= stored || at >= file.size()) {
            if (allocPatternNotes(pattern, 64) != AUD_OK)
                return AUD_ERR_MEMORY;
            continue;
        }
        // At least 9 bytes, the part of the header read here, so a bad length can't move the
        // offset backwards or leave it standing.
        const size_t headerLength = std::max<size_t>(file.le32(at), 9);
        const int rows = std::clamp(static_cast<int>(file.le16(at + 5)), 1, MAX_ROWS);
        const size_t packed = file.le16(at + 7);
        if (allocPatternNotes(pattern, rows) != AUD_OK)
            return AUD_ERR_MEMORY;
        size_t in = at + headerLength;
        const size_t end = std::min(file.size(), in + packed);
        for (int n = 0; n < rows * mNumChannels && in < end; ++n) {
            MusicNote& note = pattern.notes[n];
            const int b = file.u8(in++);
            // A byte with the top bit set is a mask of the fields that follow: 0x83 brings only
            // note and instrument. Without that bit the byte is the note itself and the other four
            // fields all follow.
            int flags = 0x1F;
            if (b & 0x80)
                flags = b;
            else
                note.note = static_cast<uint8_t>(b);
            if ((b & 0x80) && (flags & 0x01))
                note.note = file.u8(in++);
            if (flags & 0x02)
                note.instrument = file.u8(in++);
            if (flags & 0x04)
                note.volume = file.u8(in++);
            if (flags & 0x08)
                note.effect = file.u8(in++);
            if (flags & 0x10)
                note.parameter = file.u8(in++);
            // Key off (97) becomes 255, and other values above 96 count as no note.
            if (note.note == 97)
                note.note = 255;
            else if (note.note > 96)
                note.note = 0;
            if (note.instrument > 128)
                note.instrument = 0;
        }
        // The next pattern follows this one's packed data, however it decoded.
        at = at + headerLength + packed;
    }
    return AUD_OK;
}

// Reads one instrument in two passes, because all sample headers come before the first sample's
// data. An instrument without samples ends after its own header, and more than 16 samples are
// refused since the arrays hold no more.
AUD_RESULT CodecXM::loadInstrument(const MusicBytes& file, size_t& at, int index)
{
    MusicInstrument& ins = mInstruments[index];
    const size_t start = at;
    const size_t headerSize = file.le32(start);
    file.copy(start + 4, ins.name, 22);
    const int samples = static_cast<int>(file.le16(start + 27));
    if (samples > 16)
        return AUD_ERR_FORMAT;
    ins.numSamples = samples;
    at = start + std::max<size_t>(headerSize, 29);
    if (samples == 0)
        return AUD_OK;
    // Capped at 15 so that a lookup stays inside the 16 sample slots.
    for (int n = 0; n < 96; ++n)
        ins.sampleMap[n] = static_cast<uint8_t>(std::min(15, int(file.u8(start + 33 + n))));
    MusicEnvelope* envelopes[2] = {&ins.volume, &ins.pan};
    for (int e = 0; e < 2; ++e) {
        MusicEnvelope& env = *envelopes[e];
        // The point tables are 48 bytes each, 12 points of tick and value, with volume at 129 and
        // panning at 177.
        env.numPoints = std::min(12, int(file.u8(start + 225 + e)));
        int last = 0;
        for (int k = 0; k < env.numPoints; ++k) {
            // Ticks never run backwards, so every segment ends.
            last = std::max(last, static_cast<int>(file.le16(start + 129 + 48 * e + 4 * k)));
            env.ticks[k] = last;
            env.values[k] = std::min(64, static_cast<int>(file.le16(start + 131 + 48 * e + 4 * k)));
        }
        env.sustain = file.u8(start + 227 + 3 * e);
        env.loopStart = file.u8(start + 228 + 3 * e);
        env.loopEnd = file.u8(start + 229 + 3 * e);
        env.type = file.u8(start + 233 + e);
        // An envelope needs two points to form a segment. Sustain (2) and loop (4) are switched
        // off when their indices fall outside the points or the loop runs backwards, so playback
        // can rely on them.
        if (env.numPoints < 2)
            env.type = 0;
        if (env.sustain >= env.numPoints)
            env.type &= ~2;
        if (env.loopStart >= env.numPoints || env.loopEnd >= env.numPoints || env.loopStart > env.loopEnd)
            env.type &= ~4;
    }
    ins.vibratoType = file.u8(start + 235);
    ins.vibratoSweep = file.u8(start + 236);
    ins.vibratoDepth = file.u8(start + 237);
    ins.vibratoRate = file.u8(start + 238);
    ins.fadeout = (file.le16(start + 239) * 2) & 0xFFFF;

    size_t header = at;
    size_t lengths[16] = {};
    int widths[16] = {};
    for (int k = 0; k < samples; ++k, header += SAMPLE_HEADER_BYTES) {
        MusicSample& s = ins.samples[k];
        const unsigned int bytes = file.le32(header);
        unsigned int loopStart = file.le32(header + 4), loopLength = file.le32(header + 8);
        s.defaultVolume = std::min(64, int(file.u8(header + 12)));
        s.finetune = static_cast<int8_t>(file.u8(header + 13));
        const int type = file.u8(header + 14);
        s.pan = file.u8(header + 15);
        s.relativeNote = static_cast<int8_t>(file.u8(header + 16));
        file.copy(header + 18, s.name, 22);
        char tag[32];
        std::snprintf(tag, sizeof tag, "Sample name %d", index);
        addTag(tag, s.name, 22, AUD_TAGDATATYPE_STRING);
        lengths[k] = bytes;
        const int width = (type & 0x10) ? 2 : 1, channels = (type & 0x20) ? 2 : 1;
        int mode = (type & 2) ? MUSIC_LOOP_PINGPONG : (type & 1) ? MUSIC_LOOP_NORMAL : MUSIC_LOOP_OFF;
        if (mode != MUSIC_LOOP_OFF && loopLength == 0)
            mode = MUSIC_LOOP_OFF;
        // The file counts loops in bytes and the song in frames: 4000 bytes of 16-bit stereo are
        // 1000 frames.
        loopStart /= width * channels;
        loopLength /= width * channels;
        s.c2speed = 8363;
        s.data.channels = channels;
        s.data.length = 0;
        s.loopStart = loopStart;
        s.loopLength = loopLength;
        // Parked here for the second pass, which reads it back before calling setSampleLoop().
        s.data.loopMode = mode;
        widths[k] = width;
    }
    size_t data = header;
    for (int k = 0; k < samples; ++k) {
        MusicSample& s = ins.samples[k];
        const int width = widths[k], channels = s.data.channels;
        s.globalVolume = 64;
        const size_t available = data < file.size() ? file.size() - data : 0;
        const unsigned int frames =
            static_cast<unsigned int>(std::min<size_t>(lengths[k], available) / (width * channels));
        const int mode = s.data.loopMode;
        if (lengths[k] > 8 && file.matches(data + 4, "OggS", 4)) {
            // An Ogg Vorbis stream behind 4 bytes nobody reads.
            const AUD_RESULT result = decodeOggSample(file.at(data + 4), std::min(lengths[k], available) - 4, s);
            if (result != AUD_OK)
                return result;
            // The stored length counts compressed bytes here, so an unlooped sample takes its end
            // from the decoded length instead.
            setSampleLoop(s, mode == MUSIC_LOOP_OFF ? 0 : s.loopStart,
                mode == MUSIC_LOOP_OFF ? s.data.length : s.loopLength, mode);
            data += lengths[k];
            continue;
        }
        if (frames) {
            float* out = allocFrames(s.data, frames, channels);
            if (!out)
                return AUD_ERR_MEMORY;
            // Delta coded per plane; stereo data is all left, then all right.
            for (int c = 0; c < channels; ++c) {
                // Each value is the difference from the one before, and the sum must wrap at the
                // sample width: 8-bit steps of 100 and 100 give 100 and then -56. Every plane
                // starts again from zero.
                int value = 0;
                const size_t plane = data + size_t(c) * frames * width;
                for (unsigned int i = 0; i < frames; ++i) {
                    if (width == 2) {
                        value = static_cast<int16_t>(value + file.le16(plane + 2 * size_t(i)));
                        out[size_t(i) * channels + c] = value / 32768.0f;
                    } else {
                        value = static_cast<int8_t>(value + file.u8(plane + i));
                        out[size_t(i) * channels + c] = value / 128.0f;
                    }
                }
            }
        }
        setSampleLoop(
            s, mode == MUSIC_LOOP_OFF ? 0 : s.loopStart, mode == MUSIC_LOOP_OFF ? frames : s.loopLength, mode);
        // Advances by the stored length, not by what was decoded, so that the next sample is found
        // even when this one was cut or rounded down to whole frames.
        data += lengths[k];
    }
    at = data;
    return AUD_OK;
}

// Decodes through a temporary sound and copies the result into the sample as float frames. A
// stream that can't be opened or has an unsupported layout still returns AUD_OK and leaves the
// sample silent, so one bad sample doesn't fail the module; only running out of memory does.
AUD_RESULT CodecXM::decodeOggSample(const uint8_t* stream, size_t bytes, MusicSample& sample)
{
    SystemI* system = mCodec ? mCodec->mSystem : nullptr;
    // Only the system's codecs decode Vorbis; a song opened alone keeps the sample silent.
    if (!system || !stream || bytes == 0 || bytes > 0x7FFFFFFFu)
        return AUD_OK;
    AUD_SOUND_CREATEINFO info {};
    info.cbsize = sizeof(info);
    info.length = static_cast<unsigned int>(bytes);
    SoundI* sound = nullptr;
    const unsigned int mode = 0x40 | 0x8 | 0x1 | 0x100 | 0x800;
    if (system->createSound(reinterpret_cast<const char*>(stream), mode, &info, &sound) != AUD_OK || !sound)
        return AUD_OK;
    unsigned int length = 0, lengthBytes = 0;
    int format = 0, channels = 0;
    sound->getLength(&length, AUD_TIMEUNIT_PCM);
    sound->getLength(&lengthBytes, AUD_TIMEUNIT_PCMBYTES);
    sound->getFormat(nullptr, &format, &channels, nullptr);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    AUD_RESULT result = AUD_OK;
    // Only mono or stereo is taken, as 16-bit integers (format 2) or 32-bit floats (format 5).
    if (channels >= 1 && channels <= 2 && (format == 2 || format == 5) &&
        sound->lock(0, lengthBytes, &p1, &p2, &l1, &l2) == AUD_OK) {
        const unsigned int width = format == 2 ? 2 : 4;
        // Limited to what the first locked block holds, as the second one isn't read.
        const unsigned int frames = std::min(length, l1 / (width * channels));
        float* out = frames ? allocFrames(sample.data, frames, channels) : nullptr;
        if (frames && !out)
            result = AUD_ERR_MEMORY;
        for (size_t i = 0; out && i < size_t(frames) * channels; ++i) {
            if (format == 2) {
                int16_t v;
                std::memcpy(&v, static_cast<const uint8_t*>(p1) + 2 * i, 2);
                out[i] = v / 32768.0f;
            } else
                std::memcpy(&out[i], static_cast<const uint8_t*>(p1) + 4 * i, 4);
        }
        sound->unlock(p1, p2, l1, l2);
    }
    // Reached on allocation failure too, so the temporary sound doesn't leak; the frames were
    // copied and no longer depend on it.
    sound->release(true);
    return result;
}

}  // namespace AUD
