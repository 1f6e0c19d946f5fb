#ifndef AUD_CODECAUDIOQUEUE_H
#define AUD_CODECAUDIOQUEUE_H

// Files the platform's audio-file service decodes (whatever FFmpeg reads,
// MP3 included: this codec comes before the MPEG codec), rendered offline to
// 16-bit PCM. Every open instance is listed so that an
// audio-session interruption can drop and rebuild their render queues.

#include <cstdint>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_codec.h"
#include "platform/audio/audiofile/audiofile.h"

namespace AUD {

class CodecAudioQueue {
public:
    static constexpr unsigned int PRIORITY = 2200;
    static constexpr int SOUND_TYPE = 23;
    static constexpr unsigned int OUTPUT_BYTES = 16384;

    static AUD_CODEC_DESCRIPTION_EX* getDescriptionEx();
    static CodecAudioQueue* of(Codec* codec) { return codecMembers<CodecAudioQueue>(codec); }

    static AUD_RESULT openCallback(AUD_CODEC_STATE* state, unsigned int mode, void* createinfo);
    static AUD_RESULT closeCallback(AUD_CODEC_STATE* state);
    static AUD_RESULT readCallback(AUD_CODEC_STATE* state, void* buffer, unsigned int size, unsigned int* read);
    static AUD_RESULT setPositionCallback(
        AUD_CODEC_STATE* state, int subsound, unsigned int position, unsigned int unit);
    static AUD_RESULT getMemoryUsedCallback(AUD_CODEC_STATE* state, MemoryTracker* tracker);

    AUD_RESULT openInternal(Codec* codec, unsigned int mode, void* createinfo);
    AUD_RESULT closeInternal(Codec* codec);
    AUD_RESULT readInternal(Codec* codec, void* buffer, unsigned int size, unsigned int* read);
    AUD_RESULT startAt(uint64_t frame);

    // Called by the device output around an audio-session interruption:
    // suspend drops every unfinished queue, resume rebuilds each where it was.
    static AUD_RESULT resetQueues(bool suspend, bool resume);
    // Open instances (for tests and the interruption walk).
    static int openCount();
    // Open instances that hold a render queue now.
    static int queueCount();

    static int32_t fileReadCallback(void* client, int64_t position, uint32_t count, void* buffer, uint32_t* actual);
    static int64_t fileGetSizeCallback(void* client);

    int mPolicy;
    CodecAudioQueue* mNext;
    CodecAudioQueue* mPrevious;
    bool mListed;
    Codec* mCodec;
    pau::AudioFile* mAudioFile;
    pau::AudioRenderQueue* mQueue;
    pau::AudioFileDescription mSource;
    uint64_t mTotalFrames;
    unsigned int mBytesPerFrame;
    unsigned int mOutputBytes;
    uint64_t mSampleTime;
    bool mFinished;
    bool mReported;

private:
    AUD_RESULT createQueue();
};

}  // namespace AUD

#endif
