/*
 * Turns the bytes of an IT module into the tables the player works from, and unpacks pattern rows
 * on demand. load reads the header, works out where the tables lie, then loads extensions,
 * channels, instruments, samples and patterns in that order, stopping at the first error. Patterns
 * stay packed in mPacked: selectPattern puts a cursor at the start of one and each unpackRow call
 * decodes the next row into mRowBuffer. Decoding leans on values remembered per channel, so rows
 * can only be read forward.
 */
#include "audio/codecs/it_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/codecs/music_reader.h"
#include "audio/core/aud_soundcreateinfo.h"

namespace AUD {

namespace {
const int MAX_TABLE = 256;
const int MAX_ROWS = 256;
const uint8_t EMPTY_PATTERN[64] = {};

int clampCount(int value)
{
    return std::clamp(value, 0, MAX_TABLE);
}
}  // namespace

CodecIT::CodecIT(Codec* codec) : MusicSong(codec)
{
    mFinishOnSpeedZero = false;
    mPanSeparation = 1.0f;
}

// load can stop at any step, so each pointer may still be null here, and so may the data of
// patterns it did not reach.
CodecIT::~CodecIT()
{
    for (int i = 0; mPacked && i < mNumPatterns; ++i)
        if (mPacked[i].data)
            AUD_Free(mPacked[i].data);
    if (mPacked)
        AUD_Free(mPacked);
    if (mInstruments)
        AUD_Free(mInstruments);
    releaseSlots();
}

AUD_CODEC_DESCRIPTION_EX* CodecIT::getDescriptionEx()
{
    static AUD_CODEC_DESCRIPTION_EX description;
    describeMusicCodec(&description, "AUD IT Codec", SOUND_TYPE, openModule<CodecIT>);
    return &description;
}

bool CodecIT::accepts(const MusicBytes& file)
{
    return file.matches(0, "IMPM", 4);
}

int CodecIT::voicesFor(void* createinfo) const
{
    const AUD_SOUND_CREATEINFO* info = static_cast<const AUD_SOUND_CREATEINFO*>(createinfo);
    return info && info->maxpolyphony > 0 ? info->maxpolyphony : 64;
}

AUD_RESULT CodecIT::load(const MusicBytes& file)
{
    file.copy(4, mName, 26);
    const int orderEntries = std::max(0, static_cast<int>(static_cast<int16_t>(file.le16(32))));
    const int instruments = std::max(0, static_cast<int>(static_cast<int16_t>(file.le16(34))));
    const int samples = std::max(0, static_cast<int>(static_cast<int16_t>(file.le16(36))));
    const int patterns = static_cast<int>(file.le16(38));
    mCompatible = static_cast<int16_t>(file.le16(42));
    // Has to be read before the loaders below run, because loadExtensions tests it. The same holds
    // for mCompatible and loadSample.
    mFlags = file.le16(44);
    mDefaultGlobalVolume = std::min(128, int(file.u8(48)));
    mMixVolume = std::min(128, int(file.u8(49)));
    mDefaultSpeed = static_cast<int8_t>(file.u8(50));
    mDefaultBPM = file.u8(51);
    mLinearFrequency = (mFlags & 0x08) != 0;
    const int messageLength = static_cast<int16_t>(file.le16(54));
    const size_t messageAt = file.le32(56);

    mNumOrders = 0;
    // Only 255s at the tail are cut, those inside the list stay: 0, 1, 255, 2, 255 gives
    // mNumOrders = 4. The max after the loop keeps at least one order.
    for (int i = 0; i < std::min(orderEntries, MAX_TABLE); ++i) {
        mOrders[i] = file.u8(192 + size_t(i));
        if (mOrders[i] != 255)
            mNumOrders = i + 1;
    }
    mNumOrders = std::max(1, mNumOrders);
    // The offsets use the counts from the file, not the capped ones, or the tables behind an
    // overlong list would be looked for too early. With 10 orders, 2 instruments and 3 samples the
    // tables start at 202, 210 and 222.
    const size_t instrumentTable = 192 + size_t(orderEntries);
    const size_t sampleTable = instrumentTable + 4 * size_t(instruments);
    const size_t patternTable = sampleTable + 4 * size_t(samples);

    if (messageLength > 0 && file.has(messageAt, size_t(messageLength))) {
        char* text = static_cast<char*>(AUD_Calloc(static_cast<unsigned int>(messageLength) + 1));
        if (!text)
            return AUD_ERR_MEMORY;
        file.copy(messageAt, text, size_t(messageLength));
        for (int i = 0; i < messageLength; ++i)
            if (text[i] == 13)
                text[i] = 10;
        addTag("Song message", text, static_cast<unsigned int>(messageLength), AUD_TAGDATATYPE_STRING);
        AUD_Free(text);
    }

    const size_t history = patternTable + 4 * size_t(patterns);
    // A count of 8-byte records follows the pattern table, and the chunks come after them. With
    // history at 238 and 3 records the chunks start at 238 + 2 + 24 = 264.
    const int edits = std::max(0, static_cast<int>(static_cast<int16_t>(file.le16(history))));
    AUD_RESULT result = loadExtensions(file, history + 2 + 8 * size_t(edits), messageAt, instrumentTable, sampleTable,
        patternTable, instruments, samples, patterns);
    if (result != AUD_OK)
        return result;
    result = allocChannels(64);
    if (result != AUD_OK)
        return result;
    const int channels = 64;
    addTag("Number of channels", &channels, 4, AUD_TAGDATATYPE_INT);
    for (int i = 0; i < 64; ++i) {
        const int pan = file.u8(64 + i);
        // The top bit disables the channel while the lower seven still give its pan: 160 is a
        // disabled channel at 32.
        mIT[i].enabled = pan < 128;
        // 100 is the surround marker; it plays centred here.
        mDefaultPan[i] = static_cast<uint8_t>((pan & 0x7F) > 64 ? 32 : (pan & 0x7F));
        mDefaultVolume[i] = static_cast<uint8_t>(std::min(64, int(file.u8(128 + i))));
    }

    mNumInstruments = clampCount(instruments);
    // One entry is allocated even for a song without instruments, so a null pointer can only mean
    // that memory ran out.
    mInstruments = static_cast<ITInstrument*>(AUD_Calloc(sizeof(ITInstrument) * std::max(1, mNumInstruments)));
    if (!mInstruments)
        return AUD_ERR_MEMORY;
    for (int i = 0; i < mNumInstruments; ++i) {
        result = loadInstrument(file, file.le32(instrumentTable + 4 * size_t(i)), mInstruments[i]);
        if (result != AUD_OK)
            return result;
    }
    result = allocSamples(clampCount(samples));
    if (result != AUD_OK)
        return result;
    for (int i = 0; i < mNumSamples; ++i) {
        result = loadSample(file, file.le32(sampleTable + 4 * size_t(i)), i);
        if (result != AUD_OK)
            return result;
    }
    result = loadPatterns(file, patternTable, std::min(patterns, MAX_TABLE));
    return result;
}

AUD_RESULT CodecIT::loadInstrument(const MusicBytes& file, size_t at, ITInstrument& ins)
{
    if (!file.matches(at, "IMPI", 4))
        return AUD_ERR_FORMAT;
    ins.newNoteAction = file.u8(at + 17) & 3;
    ins.duplicateType = file.u8(at + 18) & 3;
    ins.duplicateAction = file.u8(at + 19) % 3;
    ins.fadeout = static_cast<int>(file.le16(at + 20));
    ins.pitchPanSeparation = std::clamp(int(static_cast<int8_t>(file.u8(at + 22))), -32, 32);
    ins.pitchPanCentre = std::min(119, int(file.u8(at + 23)));
    ins.globalVolume = std::min(128, int(file.u8(at + 24)));
    ins.defaultPan = file.u8(at + 25);
    file.copy(at + 32, ins.name, 26);
    ins.cutoff = file.u8(at + 58);
    ins.resonance = file.u8(at + 59);
    ins.midiChannel = file.u8(at + 60);
    if (ins.cutoff & 0x80)
        mUsesFilter = true;
    for (int n = 0; n < 120; ++n) {
        // Each key has two bytes: the note to play and a sample number counted from 1. noteStart
        // starts nothing for sample number 0.
        ins.keyboard[n][0] = static_cast<uint8_t>(std::min(119, int(file.u8(at + 64 + 2 * n))));
        ins.keyboard[n][1] = file.u8(at + 65 + 2 * n);
    }
    ITEnvelope* envelopes[3] = {&ins.volume, &ins.pan, &ins.pitch};
    for (int e = 0; e < 3; ++e) {
        ITEnvelope& env = *envelopes[e];
        const size_t base = at + 304 + 82 * size_t(e);
        const int flags = file.u8(base);
        // File bits 2 and 4 trade places, because stepEnvelope tests 2 for sustain and 4 for the
        // loop: 0x03 becomes 5 and 0x05 becomes 3. Bit 0x80 counts only on the third envelope,
        // where 0x10 tells updateVoice to steer the filter instead of the pitch.
        env.flags = (flags & 1) | (flags & 2 ? 4 : 0) | (flags & 4 ? 2 : 0) | (flags & 8) |
            (e == 2 && (flags & 0x80) ? 0x10 : 0);
        // updateVoice converts the pitch nodes into an array of 25, so the count must not exceed
        // that.
        env.count = std::min(25, int(file.u8(base + 1)));
        env.loopBegin = file.u8(base + 2);
        env.loopEnd = file.u8(base + 3);
        env.sustainBegin = file.u8(base + 4);
        env.sustainEnd = file.u8(base + 5);
        int last = 0;
        for (int k = 0; k < env.count; ++k) {
            env.values[k] = static_cast<int8_t>(file.u8(base + 6 + 3 * k));
            // Node ticks never run backwards, so every segment ends.
            last = std::max(last, static_cast<int>(file.le16(base + 7 + 3 * k)));
            env.ticks[k] = last;
        }
        // Fewer than two nodes make no segment to step through, so the envelope is switched off
        // altogether.
        if (env.count < 2)
            env.flags = 0;
        // Loop nodes beyond the envelope switch that loop off.
        if (env.loopBegin >= env.count || env.loopEnd >= env.count)
            env.flags &= ~4;
        if (env.sustainBegin >= env.count || env.sustainEnd >= env.count)
            env.flags &= ~2;
    }
    return AUD_OK;
}

AUD_RESULT CodecIT::loadSample(const MusicBytes& file, size_t at, int index)
{
    if (!file.matches(at, "IMPS", 4))
        return AUD_ERR_FORMAT;
    MusicSample& s = mSamples[index];
    s.globalVolume = std::min(64, int(file.u8(at + 17)));
    const int flags = file.u8(at + 18);
    s.defaultVolume = std::min(64, int(file.u8(at + 19)));
    file.copy(at + 20, s.name, 26);
    char tag[32];
    std::snprintf(tag, sizeof tag, "Sample name %d", index);
    addTag(tag, s.name, 26, AUD_TAGDATATYPE_STRING);
    const int convert = file.u8(at + 46);
    s.pan = file.u8(at + 47);
    unsigned int length = file.le32(at + 48);
    const unsigned int loopBegin = file.le32(at + 52), loopEnd = file.le32(at + 56);
    s.c2speed = file.le32(at + 60);
    if (s.c2speed == 0)
        s.c2speed = 8363;
    const size_t data = file.le32(at + 72);
    s.vibratoSpeed = file.u8(at + 76);
    s.vibratoDepth = file.u8(at + 77);
    s.vibratoRate = file.u8(at + 78);
    s.vibratoType = file.u8(at + 79);
    const int channels = (flags & 0x04) ? 2 : 1;
    const int width = (flags & 0x02) ? 2 : 1;
    const bool compressed = (flags & 0x08) != 0;
    int mode = !(flags & 0x10) ? MUSIC_LOOP_OFF : (flags & 0x40) ? MUSIC_LOOP_PINGPONG : MUSIC_LOOP_NORMAL;
    // This also keeps the unsigned loopEnd - loopBegin below from wrapping.
    if (loopEnd <= loopBegin)
        mode = MUSIC_LOOP_OFF;
    // No sample holds more frames than its data could code: a plain frame
    // takes its full width, a compressed one at least a bit.
    const size_t available = data < file.size() ? file.size() - data : 0;
    const size_t most = compressed ? available * 8 : available / (size_t(width) * channels);
    // Capped before the allocation, so the memory asked for stays in proportion to the file. With
    // 1000 bytes left, plain 16-bit stereo allows 1000 / 4 = 250 frames and compressed data 8000.
    length = static_cast<unsigned int>(std::min<size_t>(length, most));
    if (length) {
        float* out = allocFrames(s.data, length, channels);
        if (!out)
            return AUD_ERR_MEMORY;
        if (compressed) {
            void* scratch = AUD_Calloc(static_cast<unsigned int>(size_t(length) * width * channels));
            if (!scratch)
                return AUD_ERR_MEMORY;
            const uint8_t* cursor = file.at(data);
            const uint8_t* end = cursor + available;
            const bool doubleDelta = mCompatible > 0x214 && (convert & 0x04);
            // Each channel is a stream of its own, and the shared cursor hands the second channel
            // the position the first one left. Output starts at c with a stride of channels, so
            // the samples land interleaved. A null cursor ends the loop and the rest of the zeroed
            // scratch stays silent.
            for (int c = 0; c < channels && cursor; ++c) {
                if (width == 2)
                    decompress16(&cursor, end, static_cast<int16_t*>(scratch) + c, length, doubleDelta, channels);
                else
                    decompress8(&cursor, end, static_cast<int8_t*>(scratch) + c, length, doubleDelta, channels);
            }
            for (size_t k = 0; k < size_t(length) * channels; ++k)
                out[k] = width == 2 ? static_cast<int16_t*>(scratch)[k] / 32768.0f
                                    : static_cast<int8_t*>(scratch)[k] / 128.0f;
            AUD_Free(scratch);
        } else {
            // Stereo data is every left sample, then every right one.
            const bool isSigned = (convert & 0x01) != 0;
            for (int c = 0; c < channels; ++c) {
                const size_t plane = data + size_t(c) * length * width;
                for (unsigned int k = 0; k < length; ++k) {
                    float v;
                    if (width == 2) {
                        const unsigned int raw = file.le16(plane + 2 * size_t(k));
                        v = static_cast<int16_t>(isSigned ? raw : raw ^ 0x8000) / 32768.0f;
                    } else {
                        const unsigned int raw = file.u8(plane + k);
                        // Flipping the top bit turns unsigned samples into signed ones: 128
                        // becomes 0, and 0 becomes -128, which is -1.0.
                        v = static_cast<int8_t>(isSigned ? raw : raw ^ 0x80) / 128.0f;
                    }
                    out[size_t(k) * channels + c] = v;
                }
            }
        }
    }
    // The loop is passed as start and length: 100 to 500 gives 100 and 400. Without a loop the
    // range is the whole sample.
    setSampleLoop(
        s, mode == MUSIC_LOOP_OFF ? 0 : loopBegin, mode == MUSIC_LOOP_OFF ? length : loopEnd - loopBegin, mode);
    if (mode == MUSIC_LOOP_OFF) {
        s.loopStart = 0;
        s.loopLength = length;
    }
    return AUD_OK;
}

AUD_RESULT CodecIT::loadPatterns(const MusicBytes& file, size_t table, int stored)
{
    int highest = 0;
    // Orders may name patterns the file does not store. With 4 stored patterns and 9 as the
    // highest order, count is 10 and patterns 4 to 9 become empty ones of 64 rows. 254 and 255 are
    // markers in the order list and do not count.
    for (int i = 0; i < mNumOrders; ++i)
        if (mOrders[i] <= 253)
            highest = std::max(highest, mOrders[i] + 1);
    const int count = std::max(stored, highest);
    mPacked = static_cast<PackedPattern*>(AUD_Calloc(sizeof(PackedPattern) * std::max(1, count)));
    if (!mPacked)
        return AUD_ERR_MEMORY;
    // Set before the loop so that the destructor frees the patterns already loaded when a later
    // allocation fails.
    mNumPatterns = count;
    for (int p = 0; p < count; ++p) {
        PackedPattern& pattern = mPacked[p];
        const size_t at = p < stored ? file.le32(table + 4 * size_t(p)) : 0;
        size_t length = 64;
        pattern.rows = 64;
        if (at) {
            length = file.le16(at);
            pattern.rows = std::clamp(static_cast<int>(file.le16(at + 2)), 1, MAX_ROWS);
        }
        pattern.data = static_cast<uint8_t*>(AUD_Calloc(static_cast<unsigned int>(std::max<size_t>(1, length))));
        if (!pattern.data)
            return AUD_ERR_MEMORY;
        // The length comes from the copy's result, not from the header, and unpackRow stops there.
        // An empty pattern is 64 zero bytes, each of which ends one row.
        pattern.length = at ? file.copy(at + 8, pattern.data, length) : 64;
        if (!at)
            std::memcpy(pattern.data, EMPTY_PATTERN, 64);
    }
    return AUD_OK;
}

// A zero byte ends the row. Any other byte names a channel, and its top bit says that a new mask
// follows; otherwise the channel's last mask applies again. Mask bits 1, 2, 4 and 8 read a new
// note, instrument, volume and command, in that order; bits 0x10 to 0x80 repeat the remembered
// ones without reading. The hex bytes 81 03 3C 05 00 put note 61 and instrument 5 on channel 0 and
// end the row.
AUD_RESULT CodecIT::unpackRow()
{
    std::memset(mRowBuffer, 0, sizeof mRowBuffer);
    if (!mCursorPattern)
        return AUD_ERR_INTERNAL;
    const uint8_t* data = mCursorPattern->data;
    const size_t end = mCursorPattern->length;
    // Past the packed data every row is empty.
    auto next = [&]() -> int { return mCursor < end ? data[mCursor++] : 0; };
    for (;;) {
        if (mCursor >= end)
            return AUD_OK;
        const int b = next();
        if (b == 0)
            return AUD_OK;
        const int ch = (b - 1) & 63;
        if (b & 0x80)
            mLastMask[ch] = static_cast<uint8_t>(next());
        const int mask = mLastMask[ch];
        MusicNote& note = mRowBuffer[ch];
        if (mask & 0x01)
            mLastNote[ch] = static_cast<uint8_t>(next());
        if (mask & 0x02)
            mLastInstrument[ch] = static_cast<uint8_t>(next());
        if (mask & 0x04)
            mLastVolume[ch] = static_cast<uint8_t>(next());
        if (mask & 0x08) {
            mLastCommand[ch] = static_cast<uint8_t>(next());
            mLastParameter[ch] = static_cast<uint8_t>(next());
        }
        if (mask & 0x11) {
            const int n = mLastNote[ch];
            // Notes move up by one so that 0 can mean no note: 60 becomes 61. 254 and 255 stay as
            // they are for the cut and off tests in processTick.
            note.note = static_cast<uint8_t>(n < 254 ? n + 1 : n);
        }
        if (mask & 0x22)
            note.instrument = mLastInstrument[ch];
        // Also moved up by one, so 0 means an empty volume column; the min keeps 255 from wrapping
        // round to 0.
        if (mask & 0x44)
            note.volume = static_cast<uint8_t>(std::min(255, mLastVolume[ch] + 1));
        if (mask & 0x88) {
            note.effect = mLastCommand[ch];
            note.parameter = mLastParameter[ch];
        }
    }
}

// Null for an order out of range and for an entry that names no pattern. rowsOfOrder then answers
// 64, and unpackRow clears the row and returns an error.
const CodecIT::PackedPattern* CodecIT::patternOfOrder(int order) const
{
    if (order < 0 || order >= mNumOrders || mOrders[order] >= mNumPatterns)
        return nullptr;
    return &mPacked[mOrders[order]];
}

int CodecIT::rowsOfOrder(int order) const
{
    const PackedPattern* p = patternOfOrder(order);
    return p ? p->rows : 64;
}

// Only rewinds: mRowBuffer holds the old row until unpackRow runs, and the values remembered per
// channel are kept.
void CodecIT::selectPattern(int order)
{
    mCursorPattern = patternOfOrder(order);
    mCursor = 0;
}

}  // namespace AUD
