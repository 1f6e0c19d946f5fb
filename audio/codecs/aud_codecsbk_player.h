#ifndef AUD_CODECSBK_PLAYER_H
#define AUD_CODECSBK_PLAYER_H

// What both sound-bank codecs share once a bank is parsed: delivering one
// subsound's data as PCM (byte order, IMA ADPCM blocks, MPEG frames through
// an embedded MPEG codec), widening it to the bank's largest channel count,
// seeking inside it, and handing its sync points to the sound.

#include <cstdint>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_mempool.h"

namespace AUD {

// How one subsound's data are stored.
enum SoundBankData { BANK_PCM8 = 1, BANK_PCM16 = 2, BANK_FLOAT = 5, BANK_IMAADPCM = 7, BANK_MPEG = 11 };

const unsigned int BANK_IMA_BLOCK_BYTES = 36;  // per channel
const unsigned int BANK_IMA_BLOCK_SAMPLES = 64;  // per channel
const unsigned int BANK_MPEG_FRAME_BYTES = 2304;  // decoded, per channel

// The part of a bank codec instance that plays subsounds; valid when zeroed.
struct SoundBankPlayer {
    int data;  // SoundBankData of the bank's current subsound
    int channels;  // of the current subsound
    int widening;  // channels delivered
    bool bigEndian;
    bool standardStereo;  // IMA ADPCM stereo in the WAVE layout
    unsigned int start;  // file offset of the current subsound's data
    unsigned int end;  // and of its end
    Codec* mpeg;  // embedded decoder for MPEG banks
    AUD_CODEC_WAVEFORMAT mpegFormat;
    bool reported;  // counted in the current memory report

    // Allocates the bank's read-ahead room (IMA ADPCM and MPEG) for
    // `widening` channels, and the embedded MPEG codec when needed.
    AUD_RESULT prepare(Codec* codec, int dataKind, unsigned int mpegFlags);
    void release(Codec* codec);

    AUD_RESULT read(Codec* codec, void* buffer, unsigned int size, unsigned int* read);
    // Makes the subsound current; `wf` is its wave format, `offset` and
    // `length` its data in the file.
    AUD_RESULT seek(Codec* codec, const AUD_CODEC_WAVEFORMAT& wf, unsigned int offset, unsigned int length,
        int dataKind, bool imaStandardStereo, unsigned int position, unsigned int unit);
    AUD_RESULT reset(Codec* codec);
    // A bank reports no position of its own; only a failing tell is news.
    static AUD_RESULT position(Codec* codec);
    // Adds the bank's own `bytes` and the player's buffers and decoder once
    // per report; a call without a tracker ends the report.
    AUD_RESULT reportMemory(Codec* codec, MemoryTracker* tracker, unsigned int bytes);
    AUD_RESULT canPoint() const { return mpeg ? AUD_ERR_MEMORY_CANTPOINT : AUD_OK; }
};

// Spreads `bytes` of `channels`-channel frames over `widening` channels in
// place: mono is copied into every channel, otherwise the new ones are silent.
unsigned int widenFrames(unsigned char* data, unsigned int bytes, int channels, int widening, unsigned int unit);

// Hands sync points to a sound: `count` entries of `stride` bytes each, a
// u32 sample offset then (when `named`) a 256-byte name.
AUD_RESULT addBankSyncPoints(
    void* sound, const unsigned char* entries, unsigned int count, unsigned int stride, bool named, int subsound);

// The SoundBankData the bank's PCM format gives as a wave format.
int bankWaveFormat(int dataKind);

const int FORMAT_IMAADPCM = 7;
const int FORMAT_MPEG = 11;

// The wave format of a subsound opened with `openMode`: IMA ADPCM and MPEG
// data stay compressed for a compressed sample, not a stream (MPEG also adds
// the compressed bit to `waveMode`); everything else is decoded to PCM.
int compressedWaveFormat(int dataKind, unsigned int openMode, unsigned int* waveMode);

// What a bank asks of its system beyond the codec host: the software
// format's input channel limit, and the output's format check (an answer
// above 1 refuses). Either may be null: no limit, no check.
struct BankSystemQueries {
    int (*maxInputChannels)(SystemI* system);
    int (*checkOutputFormat)(SystemI* system, unsigned int mode, int format);
};
void BankSystemQueries_Set(const BankSystemQueries* queries);

// AUD_ERR_TOOMANYCHANNELS when a software-mixed bank has more channels than
// the system takes in.
AUD_RESULT checkBankChannels(Codec* codec, unsigned int mode, int widening);
// AUD_ERR_FORMAT when the output refuses the format of subsound 0.
AUD_RESULT checkBankOutput(Codec* codec, unsigned int mode);

// A bank opened for compressed samples decodes nothing itself: the mixer's
// codec units do, from pools filled here. `kinds` has bit 0 for IMA ADPCM
// and bit 1 for MPEG subsounds.
AUD_RESULT setUpCompressed(Codec* codec, int widening, int kinds);

// `count` zeroed records from the audio pool, for a bank's per-sound tables.
template <class T> T* allocBankArray(int count)
{
    return static_cast<T*>(AUD_Calloc(static_cast<unsigned int>(sizeof(T) * static_cast<unsigned int>(count))));
}

}  // namespace AUD

#endif
