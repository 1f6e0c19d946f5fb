#ifndef AUD_CODECWAV_H
#define AUD_CODECWAV_H

// RIFF WAVE files: integer PCM of 8 to 32 bits, 32-bit float, the
// extensible format with a PCM or float sub-format, and IMA ADPCM, decoded
// block by block or left compressed for the mixer's codec units. Cue
// points become sync points and the first sampler loop the loop points.
// The chunk walker also finds the data of RIFF-wrapped MPEG and Ogg files.

#include <cstdint>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"

namespace AUD {

class File;

// What the walk finds in a RIFF WAVE file that wraps another codec's data.
struct RiffWrapper {
    bool found;  // a RIFF WAVE file with format and data chunks
    unsigned int formatTag;
    unsigned int dataStart;
    unsigned int length;  // of the data chunk, cut to the file
    int loopStart;
    int loopEnd;
    CodecSyncPoint* cues;  // the caller's to free
    int cueCount;
};

// The members of a WAV codec instance (after the base, see codecMembers),
// also usable alone as the walker's target by other codecs.
class CodecWav {
public:
    static constexpr unsigned int PRIORITY = 600;
    static constexpr int SOUND_TYPE = 19;
    static constexpr unsigned int NO_DATA = 0xFFFFFFFFu;
    static constexpr int FORMAT_BYTES = 40;
    // Deepest LIST nesting walked; deeper lists are skipped like unknown chunks.
    static constexpr int MAX_LIST_DEPTH = 8;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecWav* of(Codec* codec) { return codecMembers<CodecWav>(codec); }

    // The walker's view of a file: set mFile, mWaveFormat and mDataStart =
    // NO_DATA, call parseChunk just after a form type, read the fields back,
    // then release() what the walk allocated but was not taken.
    AUD_RESULT parseChunk(unsigned int length, int depth = 0);
    void release();
    // Reads the 12-byte header at the file's position and, for a RIFF WAVE
    // file, walks its chunks. Only the header's read errors are answered.
    static AUD_RESULT walkWrapper(File* file, RiffWrapper* out);

    static AUD_RESULT openInternal(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeInternal(AUD_CODEC_STATE* state);
    static AUD_RESULT readInternal(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionInternal(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);
    static AUD_RESULT soundCreateInternal(AUD_CODEC_STATE* state, int subsound, void* sound);
    static AUD_RESULT canPointCallback(AUD_CODEC_STATE* state);

    // IMA ADPCM (one decoder pair for every source of the library).
    // New predictor after one 4-bit code at the given step size.
    static int decodeIMAADPCMNibble(unsigned int code, int predictor, int step);
    static AUD_RESULT decodeIMAADPCMChannel(const unsigned char* source, short* destination, int blocks,
        unsigned int blockSize, unsigned int samplesPerBlock, int stride);
    static AUD_RESULT decodeIMAADPCMStereo(const unsigned char* source, short* destination, int blocks,
        unsigned int blockSize, unsigned int samplesPerBlock);
    // Smallest block that holds samplesPerBlock samples of each channel.
    static unsigned int imaBlockBytes(unsigned int samplesPerBlock, int channels);
    // Fills the system's IMA ADPCM codec pool on first use and gives its
    // units their format record, the shared block and read-ahead room.
    static AUD_RESULT setUpCodecPool(Codec* codec, unsigned int samplesPerBlock);

    // The codec's own view of the format, rewritten for IMA ADPCM.
    unsigned char mFormat[FORMAT_BYTES];
    // The "fmt " chunk as read (FORMAT_BYTES, zero-filled) or mFormatStorage.
    unsigned char* mFmt;
    unsigned char mFormatStorage[FORMAT_BYTES];
    int mCueCount;
    CodecSyncPoint* mCues;
    unsigned int mSamplesPerBlock;
    bool mOwnsBlockBuffer;

    // Walk results.
    File* mFile;
    AUD_CODEC_WAVEFORMAT* mWaveFormat;
    unsigned int mDataStart;
    int mLoopStart;
    int mLoopEnd;

private:
    AUD_RESULT readCues(unsigned int size);
    AUD_RESULT readLabel(unsigned int size);
    AUD_RESULT decodeBlock(Codec* codec, short* out, int channels);
};

// Fields of the "fmt " record.
inline unsigned int wavFormatTag(const unsigned char* fmt)
{
    return readLE16(fmt);
}
inline unsigned int wavChannels(const unsigned char* fmt)
{
    return readLE16(fmt + 2);
}
inline unsigned int wavBlockAlign(const unsigned char* fmt)
{
    return readLE16(fmt + 12);
}
inline unsigned int wavBits(const unsigned char* fmt)
{
    return readLE16(fmt + 14);
}

}  // namespace AUD

#endif
