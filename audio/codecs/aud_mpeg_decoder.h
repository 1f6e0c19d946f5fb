#ifndef AUD_MPEG_DECODER_H
#define AUD_MPEG_DECODER_H

#include <cstddef>
#include <cstdint>

#include "audio/codecs/aud_mpeg_decoderstate.h"

namespace AUD {

// Decoder of MPEG-1, MPEG-2 and MPEG-2.5 audio, layers II and III, to
// interleaved signed 16-bit PCM. Free format and layer I are refused.
class MPEGDecoder {
public:
    enum Result { OK = 0, ERR_FILE_BAD = 19, ERR_FORMAT = 25 };

    static const int FLAG_SBK_FRAMES = 0x2;
    static const int FLAG_VERIFY_NEXT = 0x4;
    static const int FLAG_PAD2 = 0x8;
    static const int FLAG_PAD4 = 0x80;

    static const int kMaxSamplesPerFrame = 1152;

    MPEGDecoder();

    // Builds the process-wide tables; safe to call from any thread, any time.
    static void initTables();

    // The state frames are decoded on (one per interleaved stream); by default
    // the decoder's own.
    void useState(MPEGDecoderState* st) { state_ = st ? st : &own_; }
    MPEGDecoderState& state() { return *state_; }
    const MPEGDecoderState& state() const { return *state_; }

    // Channels of the sound being produced (0 = unknown), interleaved streams
    // (0 = one) and the sound-bank flags.
    void setSoundChannels(int channels) { soundChannels_ = channels; }
    void setStreamCount(int streams) { streamCount_ = streams; }
    void setFlags(int flags) { flags_ = flags; }
    int flags() const { return flags_; }

    void reset() { state_->reset(); }
    void clearLayerLock() { state_->lockedLayer = 0; }

    // Parses the 4 header bytes into the state. The outputs may be null; with
    // no channel output a frame whose channel count differs from the sound's
    // is refused (single-stream sounds only).
    Result decodeHeader(const uint8_t header[4], int* frequency, int* channels, int* frameSize);

    // Decodes one frame (header and body, `size` bytes available) into
    // interleaved PCM; `bytesOut` receives the bytes written. `pcm` holds
    // kMaxSamplesPerFrame x max(2, sound channels) samples.
    Result decodeFrame(const uint8_t* frame, size_t size, int16_t* pcm, int* bytesOut);

    static int frequencyOf(int samplingIndex);
    static int bitrateOf(int lsf, int layer, int bitrateIndex);  // kbit/s

    // Output layout shared by the layers: samples between a channel's
    // successive outputs, and samples to advance after each 32-sample slot.
    int outputStride() const;
    int slotAdvance() const;

private:
    Result decodeLayer2(int16_t* pcm, int* bytesOut);
    Result decodeLayer3(int16_t* pcm, int* bytesOut);
    int reportedFrameSize(int size) const;
    int frameSizeOf(const MPEGDecoderState& st) const;

    MPEGDecoderState own_;
    MPEGDecoderState* state_;
    int soundChannels_ = 0;
    int streamCount_ = 0;
    int flags_ = 0;
    // The frame body, as the layers read it.
    const uint8_t* body_ = nullptr;
    int bodySize_ = 0;
};

}  // namespace AUD

#endif
