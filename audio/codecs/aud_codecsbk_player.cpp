/*
 * Turns one subsound of a sound bank into PCM and holds the format checks and setup that bank
 * codecs call around it. A player starts zeroed with widening set; prepare then allocates buffers
 * and any embedded MPEG codec, seek records the subsound's layout and byte range, and read works
 * from that record until the next seek. Decoded frames are spread to the bank's channel count in
 * the caller's buffer. The bank codec and the embedded one share a single file, so its position is
 * common state, and release detaches that file before letting the embedded codec go.
 */
#include "audio/codecs/aud_codecsbk_player.h"

#include <cstring>
#include <new>

#include "audio/codecs/aud_codecmpeg.h"
#include "audio/codecs/aud_codecwav.h"
#include "audio/core/aud_file.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"

namespace AUD {

namespace {

const int MAX_BANK_CHANNELS = 16;
const unsigned int SKIP_PIECE = 1000;

unsigned int sampleBytes(int dataKind)
{
    switch (dataKind) {
    case BANK_PCM8: return 1;
    case BANK_FLOAT: return 4;
    default: return 2;  // PCM16 and everything decoded to it
    }
}

// Reverses each item in place, so with width 2 the bytes 12 34 become 34 12. A trailing piece
// shorter than one item is left as it is, and width 1 changes nothing.
void swapItems(unsigned char* data, unsigned int bytes, unsigned int width)
{
    for (unsigned int at = 0; at + width <= bytes; at += width)
        for (unsigned int i = 0; i < width / 2; ++i) {
            const unsigned char t = data[at + i];
            data[at + i] = data[at + width - 1 - i];
            data[at + width - 1 - i] = t;
        }
}

void* alignTo16(void* p)
{
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(p) + 15) & ~static_cast<uintptr_t>(15));
}

AUD_RESULT allocReadAhead(Codec* codec, unsigned int size)
{
    // The 16 spare bytes leave room for alignTo16 to move the start up by as much as 15: a block
    // at 0x1009 is used from 0x1010 and still has size bytes behind it.
    codec->mReadAheadMemory = AUD_Calloc(size + 16);
    if (!codec->mReadAheadMemory)
        return AUD_ERR_MEMORY;
    codec->mReadAhead = static_cast<unsigned char*>(alignTo16(codec->mReadAheadMemory));
    codec->mReadAheadSize = size;
    codec->mReadAheadPosition = 0;
    return AUD_OK;
}

}  // namespace

int bankWaveFormat(int dataKind)
{
    switch (dataKind) {
    case BANK_PCM8: return 1;
    case BANK_FLOAT: return 5;
    default: return 2;
    }
}

namespace {

// Only the pointer is kept, so the struct handed to BankSystemQueries_Set must stay alive while
// banks can be opened. Null switches both checks off.
const BankSystemQueries* gQueries = nullptr;

}  // namespace

void BankSystemQueries_Set(const BankSystemQueries* queries)
{
    gQueries = queries;
}

AUD_RESULT checkBankChannels(Codec* codec, unsigned int mode, int widening)
{
    if (!(mode & 0x40) || !gQueries || !gQueries->maxInputChannels)
        return AUD_OK;
    // An answer of zero or less counts as no limit.
    const int most = gQueries->maxInputChannels(codec->mSystem);
    return most > 0 && widening > most ? AUD_ERR_TOOMANYCHANNELS : AUD_OK;
}

// Asks the codec for the wave format of its subsound 0, so the bank's headers must already be
// parsed when this runs.
AUD_RESULT checkBankOutput(Codec* codec, unsigned int mode)
{
    if (!gQueries || !gQueries->checkOutputFormat || !codec->mDescription.getwaveformat)
        return AUD_OK;
    AUD_CODEC_WAVEFORMAT wf {};
    const AUD_RESULT result = codec->mDescription.getwaveformat(&codec->mState, 0, &wf);
    if (result != AUD_OK)
        return result;
    return gQueries->checkOutputFormat(codec->mSystem, mode, wf.format) > 1 ? AUD_ERR_FORMAT : AUD_OK;
}

// Example: MPEG data with openMode 0x200 gives FORMAT_MPEG, while 0x280 also has the stream bit
// and falls through to bankWaveFormat, which gives 2. waveMode is touched only in the compressed
// MPEG case.
int compressedWaveFormat(int dataKind, unsigned int openMode, unsigned int* waveMode)
{
    // A stream decodes whatever it plays.
    const bool compressed = (openMode & 0x200) != 0 && !(openMode & 0x80);
    if (dataKind == BANK_IMAADPCM && compressed)
        return FORMAT_IMAADPCM;
    if (dataKind == BANK_MPEG && compressed) {
        *waveMode |= 0x200;
        return FORMAT_MPEG;
    }
    return bankWaveFormat(dataKind);
}

AUD_RESULT setUpCompressed(Codec* codec, int widening, int kinds)
{
    // The codec units decode one or two channels.
    if (widening > 2)
        return AUD_ERR_TOOMANYCHANNELS;
    AUD_RESULT result = AUD_OK;
    if (kinds & 1) {
        codec->mBlockSamples = BANK_IMA_BLOCK_SAMPLES;
        // No block size of the bank's own: each unit takes 36 bytes per channel.
        codec->mBlockBufferSize = 0;
        result = CodecWav::setUpCodecPool(codec, BANK_IMA_BLOCK_SAMPLES);
    }
    // Runs after the IMA step and only if that succeeded. For a bank with both kinds,
    // mBlockSamples therefore ends up as 1152.
    if (result == AUD_OK && (kinds & 2)) {
        codec->mBlockSamples = 1152;
        result = CodecMPEG::setUpCodecPool(codec);
    }
    return result;
}

// Returns the byte count after widening. Example: 8 bytes of 16-bit stereo are 2 frames; widened
// to 6 channels they take 24 bytes, so the buffer must have that room beyond the input. A trailing
// partial frame is dropped.
unsigned int widenFrames(unsigned char* data, unsigned int bytes, int channels, int widening, unsigned int unit)
{
    if (channels <= 0 || widening <= channels || unit == 0)
        return bytes;
    const unsigned int c = static_cast<unsigned int>(channels);
    const unsigned int m = static_cast<unsigned int>(widening);
    const unsigned int frames = bytes / (unit * c);
    // Last frame first, so nothing is overwritten before it moves.
    for (unsigned int f = frames; f-- > 0;) {
        unsigned char* from = data + f * c * unit;
        unsigned char* to = data + f * m * unit;
        // Channels also go from last to first. In frame 0 source and target start at the same
        // address, and a forward copy or an early clear could hit samples still to be read.
        for (unsigned int k = m; k-- > 0;) {
            if (c == 1)
                std::memmove(to + k * unit, from, unit);
            else if (k < c)
                std::memmove(to + k * unit, from + k * unit, unit);
            else
                std::memset(to + k * unit, 0, unit);
        }
    }
    return frames * m * unit;
}

// Stops at the first point the host refuses; points added before it stay with the sound.
// Renumbering comes once, after all points are in. Without a sound or a host callback there is
// nothing to do, which counts as success.
AUD_RESULT addBankSyncPoints(
    void* sound, const unsigned char* entries, unsigned int count, unsigned int stride, bool named, int subsound)
{
    const CodecHost* host = CodecHost_Get();
    if (!sound || !host || !host->addSyncPoint)
        return AUD_OK;
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned char* entry = entries + i * stride;
        char name[256] = {};
        if (named)
            std::memcpy(name, entry + 4, 255);
        const AUD_RESULT result =
            host->addSyncPoint(sound, readLE32(entry), AUD_TIMEUNIT_PCM, named ? name : nullptr, nullptr, subsound);
        if (result != AUD_OK)
            return result;
    }
    return host->renumberSyncPoints ? host->renumberSyncPoints(sound) : AUD_OK;
}

AUD_RESULT SoundBankPlayer::prepare(Codec* codec, int dataKind, unsigned int mpegFlags)
{
    const unsigned int m = static_cast<unsigned int>(widening < 2 ? 2 : widening);
    // read keeps one compressed IMA block per channel in a stack array sized for this many
    // channels, so wider banks are refused here.
    if (widening > MAX_BANK_CHANNELS)
        return AUD_ERR_TOOMANYCHANNELS;
    if (dataKind == BANK_IMAADPCM) {
        codec->mBlockSamples = BANK_IMA_BLOCK_SAMPLES;
        // Room for exactly one decoded block at the bank's full width: 6 channels need 6 * 64 * 2
        // = 768 bytes. This is also the least size read accepts for IMA data.
        return allocReadAhead(codec, m * BANK_IMA_BLOCK_SAMPLES * 2);
    }
    if (dataKind != BANK_MPEG)
        return AUD_OK;
    codec->mBlockSamples = 1152;
    AUD_RESULT result = allocReadAhead(codec, m * BANK_MPEG_FRAME_BYTES);
    if (result != AUD_OK)
        return result;
    const AUD_CODEC_DESCRIPTION_EX* description = CodecMPEG::getDescriptionEx();
    // A Codec is constructed in this memory, so it must hold at least sizeof(Codec) even if the
    // description asks for less.
    const size_t bytes = static_cast<size_t>(description->size) > sizeof(Codec) ? description->size : sizeof(Codec);
    void* memory = AUD_Calloc(static_cast<unsigned int>(bytes));
    if (!memory)
        return AUD_ERR_MEMORY;
    mpeg = new (memory) Codec();
    mpeg->mDescription = *description;
    mpeg->mSystem = codec->mSystem;
    mpeg->mFile = codecFile(codec);
    mpeg->mState.filehandle = mpeg->mFile;
    mpeg->mState.instance = mpeg;
    // The embedded codec points into this player, so the player must stay at the same address
    // while mpeg exists. seek changes mpegFormat in place for each subsound.
    mpeg->mState.waveformat = &mpegFormat;
    mpeg->mFlags = MPEG_FLAG_SBK_FRAMES | mpegFlags;
    mpeg->mBlockSamples = 1152;
    mpegFormat.channels = widening > 0 ? widening : 1;
    // Subsounds of more than two channels interleave one stream per channel
    // pair or channel, each with a decoder state of its own.
    return CodecMPEG::of(mpeg)->allocateDecoder(widening > 2 ? widening : 1);
}

void SoundBankPlayer::release(Codec* codec)
{
    if (mpeg) {
        // The file is the bank's.
        mpeg->mFile = nullptr;
        mpeg->mState.filehandle = nullptr;
        mpeg->release();
        mpeg = nullptr;
    }
    // Freed through the address the allocation returned, not the aligned mReadAhead inside it.
    // With the pointers cleared, a second release does nothing.
    if (codec->mReadAheadMemory)
        AUD_Free(codec->mReadAheadMemory);
    codec->mReadAheadMemory = nullptr;
    codec->mReadAhead = nullptr;
    codec->mReadAheadSize = 0;
}

AUD_RESULT SoundBankPlayer::read(Codec* codec, void* buffer, unsigned int size, unsigned int* read)
{
    unsigned int dummy = 0;
    if (!read)
        read = &dummy;
    *read = 0;
    File* file = codecFile(codec);
    // In a zeroed player channels is 0 until seek sets it, so a read before that is refused.
    if (!file || !buffer || channels <= 0)
        return AUD_ERR_INVALID_PARAM;
    const unsigned int c = static_cast<unsigned int>(channels);
    const unsigned int m = static_cast<unsigned int>(widening > channels ? widening : channels);
    unsigned int position = 0;
    AUD_RESULT result = file->tell(&position);
    if (result != AUD_OK)
        return result;
    // A subsound ends where its data end; the next subsound's data follow.
    if (position >= end)
        return AUD_ERR_FILE_EOF;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    unsigned int got = 0;

    if (data == BANK_MPEG && mpeg) {
        // Asks only for what still fits once widened: with size 4608, m 4 and c 2 it requests 2304
        // bytes, which widenFrames spreads to 4608.
        result = mpeg->read(out, size / m * c, &got);
        if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
            return result;
    } else if (data == BANK_IMAADPCM) {
        unsigned char block[BANK_IMA_BLOCK_BYTES * MAX_BANK_CHANNELS];
        const unsigned int blockBytes = c * BANK_IMA_BLOCK_BYTES;
        // Each call decodes one whole block, so the buffer must take 64 samples for every
        // delivered channel.
        if (c > static_cast<unsigned int>(MAX_BANK_CHANNELS) || size < m * BANK_IMA_BLOCK_SAMPLES * 2)
            return AUD_ERR_INVALID_PARAM;
        result = file->read(block, 1, blockBytes, nullptr);
        if (result != AUD_OK)
            return result;
        short* pcm = static_cast<short*>(buffer);
        if (c == 1)
            result = CodecWav::decodeIMAADPCMChannel(block, pcm, 1, BANK_IMA_BLOCK_BYTES, BANK_IMA_BLOCK_SAMPLES, 1);
        else if (c == 2 && standardStereo)
            result = CodecWav::decodeIMAADPCMStereo(block, pcm, 1, blockBytes, BANK_IMA_BLOCK_SAMPLES);
        else {
            // Word k of the block belongs to channel k mod c.
            unsigned char one[BANK_IMA_BLOCK_BYTES];
            for (unsigned int ch = 0; ch < c && result == AUD_OK; ++ch) {
                // Gathers one channel's 18 words into a plain mono block. With 6 channels, word 1
                // of channel 2 lies at byte (1 * 6 + 2) * 2 = 16. The decoder then writes every
                // c-th sample, starting at ch.
                for (unsigned int w = 0; w < BANK_IMA_BLOCK_BYTES / 2; ++w)
                    std::memcpy(one + w * 2, block + (w * c + ch) * 2, 2);
                result = CodecWav::decodeIMAADPCMChannel(
                    one, pcm + ch, 1, BANK_IMA_BLOCK_BYTES, BANK_IMA_BLOCK_SAMPLES, static_cast<int>(c));
            }
        }
        if (result != AUD_OK)
            return result;
        got = c * BANK_IMA_BLOCK_SAMPLES * 2;
    } else {
        const unsigned int width = sampleBytes(data);
        const unsigned int frames = size / (m * width);
        unsigned int want = frames * c * width;
        // Cuts the request to the whole frames left in this subsound. With 10 bytes left of 16-bit
        // stereo, 8 are read; the next call finds less than a frame and reports the end.
        if (want > end - position)
            want = (end - position) / (c * width) * (c * width);
        if (want == 0)
            return AUD_ERR_FILE_EOF;
        result = file->read(out, 1, want, &got);
        // End of file is no failure here: the bytes that did arrive are converted, widened and
        // counted in read, and the EOF code is returned with them.
        if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
            return result;
        // Flipping the top bit moves 8-bit samples between signed and unsigned, so silence at 0x00
        // becomes 0x80 and the reverse. Single bytes have no order to swap.
        if (data == BANK_PCM8)
            for (unsigned int i = 0; i < got; ++i)
                out[i] ^= 0x80;
        else if (bigEndian)
            swapItems(out, got, width);
    }
    *read = widenFrames(out, got, channels, static_cast<int>(m), sampleBytes(data));
    return result;
}

AUD_RESULT SoundBankPlayer::seek(Codec* codec, const AUD_CODEC_WAVEFORMAT& wf, unsigned int offset, unsigned int length,
    int dataKind, bool imaStandardStereo, unsigned int position, unsigned int unit)
{
    File* file = codecFile(codec);
    if (!file)
        return AUD_ERR_INVALID_PARAM;
    // A file that cannot seek stays where it is.
    if (!(file->getFlags() & File::FLAG_SEEKABLE))
        return AUD_OK;
    data = dataKind;
    channels = wf.channels;
    standardStereo = imaStandardStereo;
    start = offset;
    end = offset + length;
    const unsigned int c = static_cast<unsigned int>(channels > 0 ? channels : 1);
    // A raw position counts stored bytes from the start of the subsound. Any other unit is taken
    // below as PCM samples.
    if (unit == AUD_TIMEUNIT_RAWBYTES)
        return file->seek(static_cast<int>(uint64_t(offset) + position), 0);
    if (data == BANK_MPEG && mpeg) {
        mpegFormat = wf;
        mpegFormat.format = 2;
        mpeg->mDataStart = offset;
        // More than two channels means several interleaved streams, matching the decoder states
        // prepare allocated; 0 stands for the plain case.
        CodecMPEG::of(mpeg)->mStreamCount = channels > 2 ? channels : 0;
        mpeg->mFile = file;
        mpeg->mState.filehandle = file;
        return mpeg->mDescription.setposition(&mpeg->mState, 0, position, AUD_TIMEUNIT_PCM);
    }
    if (data == BANK_IMAADPCM) {
        // Blocks can only be entered at their start. Position 150 in stereo goes to block 2, at
        // offset + 2 * 2 * 36, and leaves 22 samples to skip. The 64-bit sum is capped because the
        // file's seek takes an int.
        const uint64_t at = uint64_t(offset) + uint64_t(position / BANK_IMA_BLOCK_SAMPLES) * c * BANK_IMA_BLOCK_BYTES;
        AUD_RESULT result = file->seek(static_cast<int>(at > 0x7FFFFFFF ? 0x7FFFFFFF : at), 0);
        codec->mReadAheadPosition = 0;
        const unsigned int m = static_cast<unsigned int>(widening > channels ? widening : channels);
        // Counted in widened bytes, as that is what reading delivers. It goes through codec->read
        // because the player's own read refuses a buffer shorter than a block.
        unsigned int skip = (position % BANK_IMA_BLOCK_SAMPLES) * m * 2;
        unsigned char scratch[SKIP_PIECE];
        while (result == AUD_OK && skip) {
            const unsigned int piece = skip < SKIP_PIECE ? skip : SKIP_PIECE;
            unsigned int got = 0;
            result = codec->read(scratch, piece, &got);
            // Without this, a read that succeeds but delivers nothing would loop forever.
            if (got == 0)
                break;
            skip -= got < skip ? got : skip;
        }
        return result;
    }
    const uint64_t at = uint64_t(offset) + uint64_t(position) * sampleBytes(data) * c;
    return file->seek(static_cast<int>(at > 0x7FFFFFFF ? 0x7FFFFFFF : at), 0);
}

AUD_RESULT SoundBankPlayer::position(Codec* codec)
{
    File* file = codec ? codecFile(codec) : nullptr;
    unsigned int at = 0;
    if (file) {
        const AUD_RESULT result = file->tell(&at);
        if (result != AUD_OK)
            return result;
    }
    return AUD_ERR_INVALID_PARAM;
}

AUD_RESULT SoundBankPlayer::reportMemory(Codec* codec, MemoryTracker* tracker, unsigned int bytes)
{
    // A second call with a tracker adds nothing until a call without one clears the flag, so a
    // bank reached several times in one report is counted once.
    if (tracker && reported)
        return AUD_OK;
    if (codec->mReadAheadMemory)
        bytes += codec->mReadAheadSize + 16;
    if (mpeg)
        bytes += static_cast<unsigned int>(mpeg->mDescription.size);
    MemoryTracker::add(tracker, 0, CODEC_MEMORY_BIT, bytes);
    reported = tracker != nullptr;
    return AUD_OK;
}

// Drops buffered and decoder state only; the file position and the current subsound's range stay
// as seek left them.
AUD_RESULT SoundBankPlayer::reset(Codec* codec)
{
    codec->mReadAheadPosition = 0;
    if (codec->mReadAhead)
        std::memset(codec->mReadAhead, 0, codec->mReadAheadSize);
    if (mpeg && mpeg->mDescription.reset)
        return mpeg->mDescription.reset(&mpeg->mState);
    return AUD_OK;
}

}  // namespace AUD
