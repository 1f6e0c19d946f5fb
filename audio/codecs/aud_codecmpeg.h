#ifndef AUD_CODECMPEG_H
#define AUD_CODECMPEG_H

// MPEG audio (MPEG-1, 2 and 2.5, layers II and III), bare or inside a RIFF
// WAVE file: finds and confirms the first frame, measures the sound and
// delivers 16-bit PCM one whole frame per stream through MPEGDecoder.

#include <cstdint>

#include "audio/codecs/aud_codechost.h"
#include "audio/codecs/aud_mpeg_decoder.h"
#include "audio/core/aud_codec.h"

namespace AUD {

class File;

// The members of an MPEG codec instance (after the base, see codecMembers);
// valid when zeroed, as the DSP codec units' embedded codecs are never opened.
class CodecMPEG {
public:
    static constexpr unsigned int PRIORITY = 2400;
    static constexpr int SOUND_TYPE = 12;
    static constexpr unsigned int LENGTH_UNKNOWN = 0xFFFFFFFFu;
    static constexpr unsigned int SEARCH_LIMIT = 4096;
    static constexpr unsigned int TABLE_GROWTH = 1000;
    static constexpr unsigned int FRAME_ROOM = 4 + MPEGDecoderState::kMaxBody + 64;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecMPEG* of(Codec* codec) { return codecMembers<CodecMPEG>(codec); }

    static AUD_RESULT openCallback(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionCallback(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);
    static AUD_RESULT soundCreateCallback(AUD_CODEC_STATE* state, int subsound, void* sound);
    static AUD_RESULT resetCallback(AUD_CODEC_STATE* state);

    AUD_RESULT openInternal(Codec* codec, unsigned int mode);
    AUD_RESULT closeInternal(Codec* codec);
    AUD_RESULT readInternal(Codec* codec, void* buffer, unsigned int size, unsigned int* read);
    AUD_RESULT setPositionInternal(Codec* codec, int subsound, unsigned int position, unsigned int unit);
    AUD_RESULT soundCreateInternal(Codec* codec, int subsound, void* sound);
    AUD_RESULT resetInternal(Codec* codec);

    // AUD_ERR_FORMAT when the frame carries no Xing header.
    AUD_RESULT readXingHeader(const unsigned char* frame, unsigned int size, uint32_t* frameCount);
    AUD_RESULT buildFrameOffsetTable(Codec* codec);
    // Makes the decoder and, for units that were never opened, one state.
    AUD_RESULT allocateDecoder(int states);

    MPEGDecoderState* mStates;
    MPEGDecoderState* mCurrent;
    void* mStateMemory;
    int mStateCount;
    MPEGDecoder* mDecoder;
    CodecSyncPoint* mCues;
    int mCueCount;
    unsigned int mDecodedBytesPerFrame;
    int mStreamCount;
    unsigned int mLengthBytes;
    bool mAccurate;
    unsigned char mFrame[FRAME_ROOM];

    // Fills the system's MPEG codec-unit pool when it is empty (compressed
    // samples of MPEG files and of banks).
    static AUD_RESULT setUpCodecPool(Codec* codec);

private:
    AUD_RESULT readWrapper(Codec* codec, File* file, unsigned int* length);
    AUD_RESULT findFirstFrame(Codec* codec, File* file, unsigned int length, unsigned int mode, int* frequency,
        int* channels, int* frameSize);
    AUD_RESULT measureFirstFrame(Codec* codec, File* file, int channels, unsigned int frameLength);
    AUD_RESULT readStreamFrame(
        Codec* codec, File* file, unsigned char* out, int* frameChannels, unsigned int* produced);
    void freeTable();
};

}  // namespace AUD

#endif
