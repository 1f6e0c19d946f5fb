#pragma once

// The platform's audio-file service: opens any audio file FFmpeg decodes
// through the caller's read and size callbacks, describes it, and renders it
// offline into interleaved signed 16-bit PCM from any frame on. Status 0 is
// success. There is no hardware decoder. FFmpeg is loaded by the first open.

#include <cstdint>

namespace pau {

struct AudioFile;
struct AudioRenderQueue;

// File statuses beside 0.
const int32_t kAudioFileUnsupported = -1;  // not a file this service decodes
const int32_t kAudioFileBroken = -2;  // damaged past decoding
const int32_t kAudioFileNoMemory = -3;
const int32_t kAudioFileServiceMissing = -4;  // the decoding libraries did not load
// The queue's decoder access: a hardware decoder was asked for and none exists.
const int32_t kAudioQueueInvalidCodecAccess = -66672;

// Decoder policies of a render queue.
const uint32_t kCodecPolicySoftwareOnly = 1;
const uint32_t kCodecPolicyHardwareOnly = 2;
const uint32_t kCodecPolicyPreferSoftware = 3;

struct AudioFileCallbacks {
    void* client = nullptr;
    // Reads count bytes at position; *actual gets what was read (0 at the end).
    int32_t (*read)(void* client, int64_t position, uint32_t count, void* buffer, uint32_t* actual) = nullptr;
    // The file's size in bytes, or 0 when unknown.
    int64_t (*getSize)(void* client) = nullptr;
};

struct AudioFileDescription {
    double sampleRate = 0.0;
    uint32_t formatId = 0;  // "aac ", "alac", ".mp1", ".mp2", ".mp3", or the decoder's name cut to 4
    uint32_t channels = 0;
    uint64_t totalFrames = 0;  // audio frames after priming, estimated from the duration
    uint64_t dataBytes = 0;  // compressed audio data
};

int32_t AudioFileOpenWithCallbacks(const AudioFileCallbacks& callbacks, AudioFile** file);
int32_t AudioFileGetDescription(AudioFile* file, AudioFileDescription* description);
void AudioFileClose(AudioFile* file);
// Why the service is missing ("" while it is there or not tried yet).
const char* AudioFileServiceProblem();

// One render queue per file at a time: it owns the file's read position.
int32_t AudioRenderQueueNew(AudioFile* file, AudioRenderQueue** queue);
// The next frame rendered is `frame`.
int32_t AudioRenderQueueStartAt(AudioRenderQueue* queue, uint64_t frame);
// Which decoder the queue may use (kCodecPolicy...): software decoding is
// always there, hardware decoding never.
int32_t AudioRenderQueueSetCodecPolicy(AudioRenderQueue* queue, uint32_t policy);
// Up to `frames` frames into `out`. *rendered is 0 once the file is used up,
// and also when reading the file failed: the queue then stalls (its input
// is not exhausted) until it is started again.
int32_t AudioRenderQueueRender(AudioRenderQueue* queue, int16_t* out, uint32_t frames, uint32_t* rendered);
bool AudioRenderQueueInputExhausted(const AudioRenderQueue* queue);
void AudioRenderQueueDispose(AudioRenderQueue* queue);

}  // namespace pau
