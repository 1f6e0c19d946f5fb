#pragma once

// The platform's audio-file service: opens a compressed audio file through
// the caller's read and size callbacks, describes it, and renders it offline
// into interleaved signed 16-bit PCM from any frame on. Status 0 is success.

#include <cstdint>

namespace pau {

struct AudioFile;
struct AudioRenderQueue;

// File statuses beside 0.
const int32_t kAudioFileUnsupported = -1;  // not a file this service decodes
const int32_t kAudioFileBroken = -2;       // damaged past decoding
const int32_t kAudioFileNoMemory = -3;

struct AudioFileCallbacks {
  void* client = nullptr;
  // Reads count bytes at position; *actual gets what was read (0 at the end).
  int32_t (*read)(void* client, int64_t position, uint32_t count, void* buffer, uint32_t* actual) = nullptr;
  // The file's size in bytes, or 0 when unknown.
  int64_t (*getSize)(void* client) = nullptr;
};

struct AudioFileDescription {
  double sampleRate = 0.0;
  uint32_t formatId = 0;      // "aac " or "alac"
  uint32_t channels = 0;
  uint64_t totalFrames = 0;   // audio frames after priming, estimated from the duration
  uint64_t dataBytes = 0;     // compressed audio data
};

int32_t AudioFileOpenWithCallbacks(const AudioFileCallbacks& callbacks, AudioFile** file);
int32_t AudioFileGetDescription(AudioFile* file, AudioFileDescription* description);
void AudioFileClose(AudioFile* file);

// One render queue per file at a time: it owns the file's read position.
int32_t AudioRenderQueueNew(AudioFile* file, AudioRenderQueue** queue);
// The next frame rendered is `frame`.
int32_t AudioRenderQueueStartAt(AudioRenderQueue* queue, uint64_t frame);
// Up to `frames` frames into `out`; *rendered is 0 once the file is used up.
int32_t AudioRenderQueueRender(AudioRenderQueue* queue, int16_t* out, uint32_t frames, uint32_t* rendered);
void AudioRenderQueueDispose(AudioRenderQueue* queue);

}  // namespace pau
